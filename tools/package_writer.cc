/*
 * Writes the package container while streaming it. PackageWriter puts a file header, then typed
 * parts whose headers and contents go through put() and into the digest that active_ points at;
 * finish() then seeks back to fill in the length. ArchiveWriter sends record headers, names and
 * file data through one deflate stream in fixed-size chunks, and its compressed output is later
 * copied into a package part with writePartFrom. Each writer sets ok_ to false on the first failed
 * output write, and later writes then fail. zlibStream is a separate helper that deflates a whole
 * buffer at once.
 */
#include "tools/package_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "repo/file_read_buf.h"
#include "repo/package.h"

namespace {

// Size of the stack buffers used to copy part contents, file data and compressed output, so at
// most this much of any part or file is held at a time.
constexpr size_t kCopyChunk = 16384;

// The header keeps stream_ as void*; this cast gives back the z_stream the constructor allocated.
z_stream* zs(void* p) { return static_cast<z_stream*>(p); }

}  // namespace

PackageWriter::PackageWriter(std::streambuf* out, uint32_t magic)
    : out_(out), active_(&sha1_) {
  std::string header;
  // The file header is written but never digested, because only beginPart and write feed active_.
  // Its length field stays 0 until finish() overwrites it.
  encodeFileHeader({magic, 0}, &header);
  put(header.data(), header.size());
}

// Raw output only. Callers that must digest (beginPart, write) update active_ after put succeeds.
// written_ counts only writes that were fully accepted, and finish() takes the stored length from
// it.
bool PackageWriter::put(const void* data, size_t length) {
  if (!ok_) return false;
  if (length == 0) return true;
  std::streamsize n = out_->sputn(static_cast<const char*>(data),
                                  static_cast<std::streamsize>(length));
  if (n != static_cast<std::streamsize>(length)) {
    ok_ = false;
    return false;
  }
  written_ += length;
  return true;
}

bool PackageWriter::beginPart(uint16_t type, uint32_t length) {
  std::string header;
  encodePartHeader({type, length}, &header);
  // The digest switches before the header's own bytes are fed, as the
  // reader's does.
  switch (digestSwitchAt(type)) {
    // From a digest selector part on, SHA-256 receives the bytes and sha1_ is no longer fed.
    case DigestSwitch::kToSha256:
      active_ = &sha256_;
      break;
    // Finishing and discarding the value restarts the running digest, so the new part's header
    // begins a fresh digest.
    case DigestSwitch::kFinish: {
      uint8_t discard[32];
      active_->finish(discard);
      break;
    }
    case DigestSwitch::kNone:
      break;
  }
  if (!put(header.data(), header.size())) return false;
  // Digested only after a successful put, so a failed write leaves the digest as it was.
  active_->update(header.data(), header.size());
  return true;
}

bool PackageWriter::write(const void* data, size_t length) {
  if (!put(data, length)) return false;
  active_->update(data, length);
  return true;
}

bool PackageWriter::writePart(uint16_t type, const std::string& content) {
  // The part length field is 32 bits, so larger content is refused before anything is written.
  if (content.size() > UINT32_MAX) return false;
  return beginPart(type, static_cast<uint32_t>(content.size())) &&
         write(content.data(), content.size());
}

bool PackageWriter::writePartFrom(uint16_t type, std::streambuf* content,
                                  uint32_t length) {
  if (!beginPart(type, length)) return false;
  char chunk[kCopyChunk];
  uint32_t left = length;
  // Reads at most kCopyChunk bytes per round. For example, length 40000 takes reads of 16384,
  // 16384 and 7232.
  while (left > 0) {
    std::streamsize want = left < kCopyChunk ? left : kCopyChunk;
    std::streamsize got = content->sgetn(chunk, want);
    // A return of 0 means the source ended before length bytes arrived; the part header stays in
    // the output.
    if (got <= 0) return false;
    if (!write(chunk, static_cast<size_t>(got))) return false;
    left -= static_cast<uint32_t>(got);
  }
  return true;
}

bool PackageWriter::writeHeaderPart(uint16_t type, const std::string& name,
                                    uint32_t version, uint32_t buildTime,
                                    uint32_t flags, bool withFlags) {
  std::string content;
  encodeHeaderRecord({name, version, buildTime, flags, withFlags}, &content);
  return writePart(type, content);
}

bool PackageWriter::writeTextPart(uint16_t type, const std::string& text) {
  return writePart(type, text);
}

bool PackageWriter::writeListPart(uint16_t type,
                                  const std::vector<Dependency>& list) {
  std::string content;
  return encodeList(list, &content) && writePart(type, content);
}

bool PackageWriter::writeMetadata(const Package& p) {
  uint16_t headerType = p.isBundle ? kPartBundleHeader : kPartHeader;
  if (!writeHeaderPart(headerType, p.name, p.version, p.buildTime, p.flags)) {
    return false;
  }
  const struct {
    uint16_t type;
    const std::string* text;
  } texts[] = {{kPartText24, &p.text24},
               {kPartArchitecture, &p.architecture},
               {kPartText2, &p.text2},
               {kPartNote, &p.note}};
  // An empty text is skipped rather than written as a zero-length part. The first failing part
  // stops the loop, and the parts before it stay written.
  for (const auto& t : texts) {
    if (!t.text->empty() && !writeTextPart(t.type, *t.text)) return false;
  }
  const struct {
    uint16_t type;
    const std::vector<Dependency>* list;
  } lists[] = {{kPartDepends, &p.depends},
               {kPartProvides, &p.provides},
               {kPartConflicts, &p.conflicts}};
  for (const auto& l : lists) {
    if (!l.list->empty() && !writeListPart(l.type, *l.list)) return false;
  }
  return true;
}

std::vector<uint8_t> PackageWriter::finishDigest() {
  // Sized from the active digest, 20 bytes for SHA-1 or 32 for SHA-256. finish() also restarts
  // that digest.
  std::vector<uint8_t> value(active_->size());
  active_->finish(value.data());
  return value;
}

bool PackageWriter::finish() {
  if (!ok_) return false;
  // written_ includes the file header, but the stored length does not. For example, an 8-byte
  // header plus 1000 bytes of parts stores 1000.
  if (written_ < kFileHeaderSize || written_ - kFileHeaderSize > UINT32_MAX) {
    return false;
  }
  // The length field follows the 4-byte magic word.
  const std::streambuf::pos_type lengthField(4);
  std::string length;
  putFixed32(&length, static_cast<uint32_t>(written_ - kFileHeaderSize));
  // The current end position is saved so the stream can return to it after the patch. A buffer
  // that cannot seek returns -1 here, and the length stays 0.
  const std::streambuf::pos_type end =
      out_->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
  if (end == std::streambuf::pos_type(-1)) return false;
  if (out_->pubseekpos(lengthField, std::ios_base::out) != lengthField) {
    return false;
  }
  // Even when this write fails, the position is still restored and the buffer synced, and every
  // failure sets ok_ to false.
  bool good = out_->sputn(length.data(), 4) == 4;
  if (out_->pubseekpos(end, std::ios_base::out) != end) good = false;
  if (out_->pubsync() != 0) good = false;
  if (!good) ok_ = false;
  return good;
}

// ---------------------------------------------------------------------------

ArchiveWriter::ArchiveWriter(std::streambuf* out, int level)
    : out_(out), stream_(new z_stream()) {
  // After a failed init, ok_ is false, so every add and finish fails before zlib is called.
  if (deflateInit(zs(stream_), level) != Z_OK) ok_ = false;
}

ArchiveWriter::~ArchiveWriter() {
  // Releases zlib's internal state before the z_stream itself is deleted, whether or not finish()
  // was called.
  deflateEnd(zs(stream_));
  delete zs(stream_);
}

// Only the last input chunk gets the caller's flush mode, so Z_FINISH is issued once, after all
// input. With length 0 the loop still runs once with avail_in 0, which is how finish() sends
// Z_FINISH with null data.
bool ArchiveWriter::deflateBytes(const void* data, size_t length, int flush) {
  if (!ok_ || finished_) return false;
  z_stream* z = zs(stream_);
  const unsigned char* in = static_cast<const unsigned char*>(data);
  size_t left = length;
  unsigned char chunk[kCopyChunk];
  do {
    uInt take = left > kCopyChunk ? static_cast<uInt>(kCopyChunk)
                                  : static_cast<uInt>(left);
    z->next_in = const_cast<unsigned char*>(in);
    z->avail_in = take;
    bool lastInput = take == left;
    int mode = lastInput ? flush : Z_NO_FLUSH;
    int result;
    do {
      z->next_out = chunk;
      z->avail_out = sizeof(chunk);
      result = deflate(z, mode);
      // Only Z_STREAM_ERROR is fatal. Z_BUF_ERROR means no progress was possible, and the loop
      // condition then ends the drain because avail_out is nonzero.
      if (result == Z_STREAM_ERROR) {
        ok_ = false;
        return false;
      }
      size_t produced = sizeof(chunk) - z->avail_out;
      if (produced > 0 && out_->sputn(reinterpret_cast<const char*>(chunk),
                                      static_cast<std::streamsize>(produced)) !=
                              static_cast<std::streamsize>(produced)) {
        ok_ = false;
        return false;
      }
      compressed_ += produced;
    } while (z->avail_out == 0 || (mode == Z_FINISH && result != Z_STREAM_END));
    in += take;
    left -= take;
  } while (left > 0);
  return true;
}

bool ArchiveWriter::addRaw(const void* data, size_t length) {
  return deflateBytes(data, length, Z_NO_FLUSH);
}

namespace {

std::string recordHeader(const FileRecord& record) {
  ArchiveRecordHeader header;
  header.mode = record.mode;
  header.cpuClass = record.cpuClass;
  header.size = record.size;
  // Truncated to 16 bits here; addRecord and addBytes refuse names longer than 0xFFFF bytes.
  header.nameLength = static_cast<uint16_t>(record.name.size());
  std::string bytes;
  encodeArchiveRecordHeader(header, &bytes);
  return bytes;
}

}  // namespace

// Header, name and data go through the same deflate stream in that order with no flush, so record
// boundaries exist only in the decompressed bytes.
bool ArchiveWriter::addRecord(const FileRecord& record, std::streambuf* data) {
  if (record.name.size() > 0xFFFF) return false;
  std::string header = recordHeader(record);
  if (!addRaw(header.data(), header.size()) ||
      !addRaw(record.name.data(), record.name.size())) {
    return false;
  }
  char chunk[kCopyChunk];
  uint32_t left = record.size;
  while (left > 0) {
    std::streamsize want = left < kCopyChunk ? left : kCopyChunk;
    std::streamsize got = data->sgetn(chunk, want);
    if (got <= 0) {
      ok_ = false;  // the record header already promised these bytes
      return false;
    }
    if (!addRaw(chunk, static_cast<size_t>(got))) return false;
    left -= static_cast<uint32_t>(got);
  }
  return true;
}

// record is taken by value so its size can be set from data without touching the caller's copy.
bool ArchiveWriter::addBytes(FileRecord record, const std::string& data) {
  if (data.size() > UINT32_MAX) return false;
  record.size = static_cast<uint32_t>(data.size());
  std::string header = recordHeader(record);
  if (record.name.size() > 0xFFFF) return false;
  return addRaw(header.data(), header.size()) &&
         addRaw(record.name.data(), record.name.size()) &&
         addRaw(data.data(), data.size());
}

bool ArchiveWriter::addFromDisk(const std::string& diskPath,
                                const std::string& name, uint8_t cpuClass) {
  struct stat st;
  // lstat keeps a symbolic link as a link. The low 16 bits of st_mode carry both the type bits and
  // the permissions.
  if (lstat(diskPath.c_str(), &st) != 0) return false;
  FileRecord record;
  record.mode = static_cast<uint16_t>(st.st_mode & 0xFFFF);
  record.cpuClass = cpuClass;
  record.name = name;
  if (S_ISDIR(st.st_mode)) {
    return addBytes(record, std::string());
  }
  if (S_ISLNK(st.st_mode)) {
    // One byte more than st_size, since readlink adds no terminator. A result that fills the whole
    // buffer means the target grew after lstat, and it is refused.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = readlink(diskPath.c_str(), &target[0], target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) return false;
    target.resize(static_cast<size_t>(n));
    return addBytes(record, target);
  }
  if (!S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) return false;
  FileReadBuf file(diskPath);
  if (!file.isOpen()) return false;
  // The size comes from lstat, so addRecord fails if the file shrank before that many bytes were
  // read.
  record.size = static_cast<uint32_t>(st.st_size);
  if (!addRecord(record, &file)) return false;
  // A file that grew while it was read would leave its tail out of the record.
  if (file.sgetc() != FileReadBuf::traits_type::eof()) {
    ok_ = false;
    return false;
  }
  return true;
}

bool ArchiveWriter::finish() {
  if (!deflateBytes(nullptr, 0, Z_FINISH)) return false;
  // Set only after Z_FINISH succeeded; after that, deflateBytes refuses all further input.
  finished_ = true;
  return true;
}

std::string zlibStream(const std::string& bytes, int level, int strategy,
                       size_t flushEvery) {
  z_stream z{};
  // windowBits 15 with memLevel 8 gives a stream with the standard zlib wrapper.
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) return "";
  std::string out;
  char buf[16384];
  for (size_t at = 0;;) {
    const size_t left = bytes.size() - at;
    // With 10 bytes and flushEvery 4, the slices are 4 and 4 (each with a full flush) and then 2
    // (with Z_FINISH). Empty input runs once and finishes at once.
    const size_t n = flushEvery != 0 && flushEvery < left ? flushEvery : left;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = static_cast<uInt>(n);
    at += n;
    const int flush = at == bytes.size() ? Z_FINISH : Z_FULL_FLUSH;
    int result;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof(buf);
      result = deflate(&z, flush);
      out.append(buf, sizeof(buf) - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}
