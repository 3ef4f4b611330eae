// A package file opened for a walk over every one of its parts, whatever the
// type, with the installer's own reader (no digest, no copy). Used where
// orpkg looks at or copies parts as they are.
#ifndef TOOLS_ORPKG_PART_WALK_H_
#define TOOLS_ORPKG_PART_WALK_H_

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "package/package_reader.h"

// Little-endian fields as stored in package files.
uint16_t loadLe16(const unsigned char* p);
uint32_t loadLe32(const unsigned char* p);

// The 30-byte header of one file archive record.
struct ArchiveRecordHeader {
  uint16_t mode = 0;
  uint8_t cpuClass = 0;
  uint32_t size = 0;
  uint16_t nameLength = 0;
};
constexpr size_t kArchiveRecordHeaderSize = 30;
ArchiveRecordHeader decodeRecordHeader(const unsigned char* header);

// Reads and drops n bytes of in, in bounded chunks; false if in ends first.
bool skipBytes(std::istream& in, uint64_t n);

// Every 16-bit part type, the usual ones first.
const std::vector<uint32_t>& everyPartType();

class PartWalk {
 public:
  // Opens path; ok() says whether it opened and its file header was read.
  explicit PartWalk(const std::string& path);
  bool opened() const { return reader_ != nullptr; }
  bool ok() const { return reader_ != nullptr && !reader_->fail(); }
  PackageReader& reader() { return *reader_; }
  // Offset of the current part's 6-byte header.
  uint32_t partOffset() const { return reader_->partBuf()->partStart - 6u; }

  // Reads the header record of the current type 1 or 18 part: name,
  // version, build time, and flags (0 for a 32-byte record).
  bool readHeaderRecord(std::string* name, uint32_t* version,
                        uint32_t* buildTime, uint32_t* flags,
                        bool* hasFlags);

 private:
  std::ifstream file_;
  std::unique_ptr<PackageReader> reader_;
};

#endif  // TOOLS_ORPKG_PART_WALK_H_
