#include "tools/orpkg_part_walk.h"

uint16_t loadLe16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t loadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

ArchiveRecordHeader decodeRecordHeader(const unsigned char* header) {
  ArchiveRecordHeader h;
  h.mode = loadLe16(header);
  h.cpuClass = header[23];
  h.size = loadLe32(header + 24);
  h.nameLength = loadLe16(header + 28);
  return h;
}

bool skipBytes(std::istream& in, uint64_t n) {
  char chunk[16384];
  while (n > 0) {
    const std::streamsize want = static_cast<std::streamsize>(
        n < sizeof(chunk) ? n : sizeof(chunk));
    in.read(chunk, want);
    if (in.gcount() != want) return false;
    n -= static_cast<uint64_t>(want);
  }
  return true;
}

namespace {

std::vector<uint32_t> makeEveryPartType() {
  // The reader searches the list in order, so the common types go first.
  const uint32_t common[] = {1, 2, 3, 4, 9, 16, 17, 18, 19, 20, 21, 23, 24, 25};
  std::vector<uint32_t> types(std::begin(common), std::end(common));
  for (uint32_t t = 0; t < 0x10000; ++t) {
    bool isCommon = false;
    for (const uint32_t c : common) isCommon = isCommon || c == t;
    if (!isCommon) types.push_back(t);
  }
  return types;
}

}  // namespace

const std::vector<uint32_t>& everyPartType() {
  static const std::vector<uint32_t> types = makeEveryPartType();
  return types;
}

PartWalk::PartWalk(const std::string& path)
    : file_(path, std::ios_base::in | std::ios_base::binary) {
  if (!file_.is_open()) return;
  reader_.reset(new PackageReader(file_, false, nullptr));
  reader_->wantedTypes = everyPartType();
}

bool PartWalk::readHeaderRecord(std::string* name, uint32_t* version,
                                uint32_t* buildTime, uint32_t* flags,
                                bool* hasFlags) {
  unsigned char record[36];
  reader_->read(reinterpret_cast<char*>(record), sizeof(record));
  const std::streamsize got = reader_->gcount();
  reader_->clear();
  if (got < 32) return false;
  size_t n = 0;
  while (n < 16 && record[n] != 0) ++n;
  name->assign(reinterpret_cast<const char*>(record), n);
  *version = loadLe32(record + 16);
  *buildTime = loadLe32(record + 20);
  *hasFlags = got >= 36;
  *flags = *hasFlags ? loadLe32(record + 32) : 0;
  return true;
}
