#include "package/package_reader.h"

#include <algorithm>
#include <utility>

#include "repo/package.h"

namespace {

// Text parts move through memory in pieces of this size: no length field
// decides how much is allocated at once.
constexpr uint32_t kTextChunk = 4096;

// Reads n bytes straight from the source, below the part bounds and the
// digest. False when fewer arrive.
bool readRaw(std::streambuf* source, char* out, size_t n) {
  return source->sgetn(out, static_cast<std::streamsize>(n)) ==
         static_cast<std::streamsize>(n);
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

// The header record of the current header part into package. A 32-byte
// record has no flags word: reading 36 bytes then fails, and the record
// still counts.
bool readHeaderRecord(PackageReader& reader, Package* package) {
  char bytes[kHeaderRecordWithFlagsSize];
  reader.read(bytes, sizeof(bytes));
  HeaderRecord record;
  if (!decodeHeaderRecord(bytes, static_cast<size_t>(reader.gcount()),
                          &record)) {
    return false;
  }
  reader.clear();
  package->name = record.name;
  package->version = record.version;
  package->buildTime = record.buildTime;
  package->flags = record.flags;
  return true;
}

// The text parts that follow the header part, each taken only in its place.
void readTextParts(PackageReader& reader, Package* package) {
  const struct {
    int32_t type;
    std::string* field;
  } texts[] = {{kPartText24, &package->text24},
               {kPartArchitecture, &package->architecture},
               {kPartText2, &package->text2},
               {kPartNote, &package->note}};
  bool haveArchitecture = false;
  for (const auto& t : texts) {
    if (reader.partType() != t.type) continue;
    readText(reader, t.field);
    if (t.type == kPartArchitecture) haveArchitecture = true;
    reader.nextPart();
  }
  if (!haveArchitecture) package->architecture = "i386";
}

// The list parts that follow the texts, each taken only in its place.
bool readListParts(PackageReader& reader, Package* package) {
  const struct {
    int32_t type;
    std::vector<Dependency>* list;
  } lists[] = {{kPartDepends, &package->depends},
               {kPartProvides, &package->provides},
               {kPartConflicts, &package->conflicts}};
  for (const auto& l : lists) {
    if (reader.partType() != l.type) continue;
    if (!readDependencyList(reader, l.list)) return false;
    reader.nextPart();
  }
  return true;
}

}  // namespace

PackageReader::PackageReader(std::istream& source, bool digestEnabled,
                             std::streambuf* copyTarget)
    : std::istream(nullptr), buf_(source.rdbuf(), digestEnabled, copyTarget) {
  rdbuf(&buf_);
  char bytes[kFileHeaderSize];
  FileHeader header;
  if (buf_.source == nullptr || !readRaw(buf_.source, bytes, sizeof(bytes)) ||
      !decodeFileHeader(bytes, sizeof(bytes), &header)) {
    setstate(std::ios_base::failbit);
    return;
  }
  if (copyTarget != nullptr) copyTarget->sputn(bytes, sizeof(bytes));
  buf_.partStart = kFileHeaderSize;
  totalLength_ = header.length + static_cast<uint32_t>(kFileHeaderSize);
  magic_ = header.magic;
  if (!isPackageMagic(magic_)) setstate(std::ios_base::failbit);
}

void PackageReader::wantParts(std::vector<int32_t> types) {
  wantedTypes_ = std::move(types);
  everyPart_ = false;
}

void PackageReader::wantEveryPart() {
  wantedTypes_.clear();
  everyPart_ = true;
}

bool PackageReader::wanted(int32_t type) const {
  return everyPart_ || std::find(wantedTypes_.begin(), wantedTypes_.end(),
                                 type) != wantedTypes_.end();
}

int32_t PackageReader::endWalk() {
  partType_ = kNoPart;
  setstate(std::ios_base::eofbit | std::ios_base::failbit);
  return kNoPart;
}

// Reads the next part header straight from the source, copies it and feeds
// it to the digest after the digest switch it calls for.
bool PackageReader::readPartHeader(PartHeader* header) {
  char bytes[kPartHeaderSize];
  if (!readRaw(buf_.source, bytes, sizeof(bytes)) ||
      !decodePartHeader(bytes, sizeof(bytes), header)) {
    return false;
  }
  if (buf_.copyTarget != nullptr) buf_.copyTarget->sputn(bytes, sizeof(bytes));
  if (buf_.digestEnabled) {
    switch (digestSwitchAt(header->type)) {
      case DigestSwitch::kToSha256:
        buf_.activeDigest = &buf_.sha256;
        break;
      case DigestSwitch::kFinish:
        finishDigest();
        break;
      case DigestSwitch::kNone:
        break;
    }
    buf_.activeDigest->update(bytes, sizeof(bytes));
  }
  return true;
}

int32_t PackageReader::nextPart() {
  if (fail() || bad()) {
    partType_ = kNoPart;
    return kNoPart;
  }
  clear();
  for (;;) {
    if (!buf_.skip(buf_.remaining)) return endWalk();
    buf_.partStart += buf_.partLength;
    buf_.partLength = 0;
    PartHeader header;
    if (!readPartHeader(&header)) {
      // The normal end of a file: whatever was digested since the last
      // package header is finished.
      finishDigest();
      return endWalk();
    }
    buf_.partStart += kPartHeaderSize;
    buf_.partLength = header.length;
    buf_.remaining = header.length;
    partType_ = header.type;
    if (wanted(partType_)) return partType_;
  }
}

uint64_t PackageReader::absolutePosition() const {
  return uint64_t(buf_.partStart) + (buf_.partLength - buf_.remaining);
}

bool readPackageHeader(PackageReader& reader, Package* package) {
  if (reader.partType() != kPartHeader &&
      reader.partType() != kPartBundleHeader) {
    return false;
  }
  package->isBundle = reader.partType() == kPartBundleHeader;
  if (!readHeaderRecord(reader, package)) return false;
  reader.nextPart();
  readTextParts(reader, package);
  if (!readListParts(reader, package)) return false;
  if (reader.partType() == kPartImage) package->storedAsImage = true;
  return true;
}

bool readDependencyList(PackageReader& reader, std::vector<Dependency>* list) {
  char countField[kListCountSize];
  reader.read(countField, sizeof(countField));
  uint16_t count = 0;
  if (!reader || !decodeListCount(countField, sizeof(countField), &count)) {
    return false;
  }
  // Entries are appended as they arrive; the count alone reserves nothing.
  for (uint32_t i = 0; i < count; ++i) {
    char entry[kListEntrySize];
    reader.read(entry, sizeof(entry));
    Dependency d;
    if (!reader || !decodeListEntry(entry, sizeof(entry), &d)) return false;
    list->push_back(d);
  }
  return true;
}
