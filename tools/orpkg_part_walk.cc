/*
 * Feeds a package file to a PackageReader that stops at every part, and decodes header records
 * from however many bytes could be read.
 */
#include "tools/orpkg_part_walk.h"

PartWalk::PartWalk(const std::string& path)
    : file_(path), source_(&file_), reader_(source_, false, nullptr) {
  reader_.wantEveryPart();
}

bool PartWalk::readHeaderRecord(HeaderRecord* record) {
  char bytes[kHeaderRecordWithFlagsSize];
  reader_.read(bytes, sizeof(bytes));
  const size_t got = static_cast<size_t>(reader_.gcount());
  // A record shorter than the buffer stops the read early; clearing that failure lets the walk go
  // on.
  reader_.clear();
  return decodeHeaderRecord(bytes, got, record);
}
