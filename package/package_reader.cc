#include "package/package_reader.h"

#include <algorithm>

#include "repo/package.h"

namespace {

// Parts that are skipped by reading, and text parts, move through memory in
// pieces of these sizes: no length field decides how much is allocated.
constexpr uint32_t kSkipChunk = 16384;
constexpr uint32_t kTextChunk = 4096;
constexpr size_t kFileHeaderSize = 8;
constexpr size_t kPartHeaderSize = 6;
constexpr size_t kHeaderRecordSize = 32;
constexpr size_t kListEntrySize = 32;
constexpr size_t kNameSize = 16;

uint16_t le16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// A 16-byte name field: the bytes up to the first NUL, or all 16.
std::string nameField(const unsigned char* p) {
  size_t length = 0;
  while (length < kNameSize && p[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(p), length);
}

// Reads exactly n bytes straight from the source, below the part bounds and
// the digest. Returns the number of bytes obtained.
std::streamsize readRaw(std::streambuf* source, unsigned char* out,
                        std::streamsize n) {
  return source->sgetn(reinterpret_cast<char*>(out), n);
}

// Reads the rest of a text part into text, piece by piece, stopping when the
// part or the data ends.
void readText(PackageReader& reader, std::string* text) {
  text->clear();
  char piece[kTextChunk];
  uint32_t left = reader.partLength();
  while (left > 0) {
    const uint32_t want = std::min(left, kTextChunk);
    reader.read(piece, want);
    const std::streamsize got = reader.gcount();
    if (got <= 0) break;
    text->append(piece, static_cast<size_t>(got));
    if (static_cast<uint32_t>(got) < want) break;
    left -= want;
  }
}

// The standard file buffer throws when the read system call fails (a flash
// read error while a package file is read), and nothing between the source
// and the installer's runs expects an exception: it would end the process in
// the middle of an install. The reader therefore reaches its source only
// through this guard, which turns such a failure into the end of the data,
// the way a package file that is cut short reads.
class GuardedSource : public std::streambuf {
 public:
  explicit GuardedSource(std::streambuf* source) : source_(source) {}

 protected:
  int_type underflow() override {
    try {
      return source_->sgetc();
    } catch (...) {
      return traits_type::eof();
    }
  }
  int_type uflow() override {
    try {
      return source_->sbumpc();
    } catch (...) {
      return traits_type::eof();
    }
  }
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    try {
      return source_->sgetn(s, n);
    } catch (...) {
      return 0;
    }
  }
  std::streamsize showmanyc() override {
    try {
      return source_->in_avail();
    } catch (...) {
      return -1;
    }
  }
  int_type pbackfail(int_type c) override {
    try {
      return traits_type::eq_int_type(c, traits_type::eof())
                 ? source_->sungetc()
                 : source_->sputbackc(traits_type::to_char_type(c));
    } catch (...) {
      return traits_type::eof();
    }
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    try {
      return source_->pubseekoff(off, dir, which);
    } catch (...) {
      return pos_type(off_type(-1));
    }
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    try {
      return source_->pubseekpos(pos, which);
    } catch (...) {
      return pos_type(off_type(-1));
    }
  }

 private:
  std::streambuf* source_;  // not owned
};

}  // namespace

PackageReader::PackageReader(std::istream& source, bool digestEnabled,
                             std::streambuf* copyTarget)
    : std::istream(nullptr),
      buf_(new PartStreamBuf(source.rdbuf() != nullptr
                                 ? new GuardedSource(source.rdbuf())
                                 : nullptr,
                             digestEnabled, copyTarget)) {
  rdbuf(buf_);
  unsigned char header[kFileHeaderSize];
  if (buf_->source == nullptr ||
      readRaw(buf_->source, header, kFileHeaderSize) !=
          static_cast<std::streamsize>(kFileHeaderSize)) {
    magic = 0xFFFFFFFF;
    setstate(std::ios_base::failbit);
    return;
  }
  if (copyTarget != nullptr) {
    copyTarget->sputn(reinterpret_cast<const char*>(header), kFileHeaderSize);
  }
  buf_->partStart = kFileHeaderSize;
  totalLength = le32(header + 4) + static_cast<uint32_t>(kFileHeaderSize);
  magic = le32(header);
  if (magic != kPackageMagic && magic != kUnrecordedMagic) {
    setstate(std::ios_base::failbit);
  }
}

PackageReader::~PackageReader() {
  delete buf_->source;  // the guard made by the constructor
  delete buf_;
}

int32_t PackageReader::nextPart() {
  if (fail() || bad()) {
    partType = -1;
    return -1;
  }
  clear();
  PartStreamBuf& b = *buf_;
  for (;;) {
    if (b.remaining > 0) {
      bool skipped = false;
      if (!b.digestEnabled && b.copyTarget == nullptr) {
        const std::streambuf::pos_type moved = b.source->pubseekoff(
            static_cast<std::streamoff>(b.remaining), std::ios_base::cur,
            std::ios_base::in);
        if (moved != std::streambuf::pos_type(std::streamoff(-1))) {
          b.remaining = 0;
          b.putbackCount = 0;
          skipped = true;
        }
      }
      if (!skipped) {
        char chunk[kSkipChunk];
        while (b.remaining > 0) {
          const uint32_t want = std::min(b.remaining, kSkipChunk);
          if (b.sgetn(chunk, want) <= 0) break;
        }
        if (b.remaining > 0) {
          partType = -1;
          setstate(std::ios_base::eofbit | std::ios_base::failbit);
          return -1;
        }
      }
    }
    b.partStart += b.partLength;
    b.partLength = 0;

    unsigned char header[kPartHeaderSize];
    if (readRaw(b.source, header, kPartHeaderSize) !=
        static_cast<std::streamsize>(kPartHeaderSize)) {
      // The normal end of a file: whatever was digested since the last
      // package header is finished.
      b.activeDigest->finish(b.digestValue);
      partType = -1;
      setstate(std::ios_base::eofbit | std::ios_base::failbit);
      return -1;
    }
    if (b.copyTarget != nullptr) {
      b.copyTarget->sputn(reinterpret_cast<const char*>(header),
                          kPartHeaderSize);
    }
    const uint16_t type = le16(header);
    const uint32_t length = le32(header + 2);
    if (b.digestEnabled) {
      // The switch comes before the header bytes are fed: a package's digest
      // starts with its own header part, and a selector's digest with the
      // selector.
      if (type == kPartDigestSelector) {
        b.activeDigest = &b.sha256;
      } else if (type == kPartHeader) {
        b.activeDigest->finish(b.digestValue);
      }
      b.activeDigest->update(header, kPartHeaderSize);
    }
    b.partStart += kPartHeaderSize;
    b.partLength = length;
    b.remaining = length;
    partType = type;
    if (std::find(wantedTypes.begin(), wantedTypes.end(),
                  static_cast<uint32_t>(type)) != wantedTypes.end()) {
      return partType;
    }
  }
}

uint64_t PackageReader::absolutePosition() const {
  return uint64_t(buf_->partStart) + (buf_->partLength - buf_->remaining);
}

bool readPackageHeader(PackageReader& reader, Package* package) {
  if (reader.partType != kPartHeader && reader.partType != kPartBundleHeader) {
    return false;
  }
  package->isBundle = reader.partType == kPartBundleHeader;

  unsigned char record[kHeaderRecordSize];
  reader.read(reinterpret_cast<char*>(record), kHeaderRecordSize);
  if (!reader) return false;
  package->name = nameField(record);
  package->version = le32(record + 16);
  package->buildTime = le32(record + 20);

  unsigned char flags[4];
  reader.read(reinterpret_cast<char*>(flags), sizeof(flags));
  if (reader) {
    package->flags = le32(flags);
  } else {
    // A 32-byte header record has no flags word.
    package->flags = 0;
    reader.clear();
  }
  reader.nextPart();

  const struct {
    int32_t type;
    std::string* field;
  } texts[] = {{kPartText24, &package->text24},
               {kPartArchitecture, &package->architecture},
               {kPartText2, &package->text2},
               {kPartNote, &package->note}};
  bool haveArchitecture = false;
  for (const auto& t : texts) {
    if (reader.partType != t.type) continue;
    readText(reader, t.field);
    if (t.type == kPartArchitecture) haveArchitecture = true;
    reader.nextPart();
  }
  if (!haveArchitecture) package->architecture = "i386";

  const struct {
    int32_t type;
    std::vector<Dependency>* list;
  } lists[] = {{kPartDepends, &package->depends},
               {kPartProvides, &package->provides},
               {kPartConflicts, &package->conflicts}};
  for (const auto& l : lists) {
    if (reader.partType != l.type) continue;
    if (!readDependencyList(reader, l.list)) return false;
    reader.nextPart();
  }

  if (reader.partType == kPartImage) package->storedAsImage = true;
  return true;
}

bool readDependencyList(PackageReader& reader, std::vector<Dependency>* list) {
  unsigned char countField[2];
  reader.read(reinterpret_cast<char*>(countField), sizeof(countField));
  if (!reader) return false;
  const uint16_t count = le16(countField);
  // Entries are appended as they arrive; the count alone reserves nothing.
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char entry[kListEntrySize];
    reader.read(reinterpret_cast<char*>(entry), kListEntrySize);
    if (!reader) return false;
    Dependency d;
    d.name = nameField(entry);
    d.minVersion = le32(entry + 16);
    d.maxVersion = le32(entry + 24);
    d.order = static_cast<int32_t>(le32(entry + 28));
    list->push_back(d);
  }
  return true;
}
