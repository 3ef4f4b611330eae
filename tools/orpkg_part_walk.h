// A package file opened for a walk over every one of its parts, whatever the
// type, with the installer's own reader (no digest, no copy). Used where
// orpkg looks at or copies parts as they are.
#ifndef TOOLS_ORPKG_PART_WALK_H_
#define TOOLS_ORPKG_PART_WALK_H_

#include <cstdint>
#include <istream>
#include <string>

#include "package/format.h"
#include "package/package_reader.h"
#include "repo/file_read_buf.h"

class PartWalk {
 public:
  // Opens path; ok() says whether it opened and its file header was read.
  explicit PartWalk(const std::string& path);
  PartWalk(const PartWalk&) = delete;
  PartWalk& operator=(const PartWalk&) = delete;

  bool opened() const { return file_.isOpen(); }
  bool ok() const { return opened() && !reader_.fail(); }
  PackageReader& reader() { return reader_; }
  // Offset of the current part's header.
  uint32_t partOffset() const {
    return reader_.partStart() - static_cast<uint32_t>(kPartHeaderSize);
  }

  // Reads the header record of the current package or bundle header part.
  bool readHeaderRecord(HeaderRecord* record);

 private:
  FileReadBuf file_;
  std::istream source_;
  PackageReader reader_;
};

#endif  // TOOLS_ORPKG_PART_WALK_H_
