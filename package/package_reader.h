// PackageReader walks a package file part by part. A package file is an
// 8-byte header (magic, length) followed by typed, length-prefixed parts, all
// integers little-endian. The reader is an input stream whose reads stay
// inside the current part; nextPart skips to the next part whose type is
// wanted. Package files are untrusted: no length field is trusted for an
// allocation, and nothing is read beyond a bound.
#ifndef PACKAGE_PACKAGE_READER_H_
#define PACKAGE_PACKAGE_READER_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "package/part_stream_buf.h"

class Package;
struct Dependency;

constexpr uint32_t kPackageMagic = 0xBAD0F11E;
constexpr uint32_t kUnrecordedMagic = 0xA1100FFB;

// Part types.
enum PartType : int32_t {
  kPartHeader = 1,
  kPartText2 = 2,
  kPartDepends = 3,
  kPartArchive = 4,
  kPartSignature = 9,
  kPartArchitecture = 16,
  kPartConflicts = 17,
  kPartBundleHeader = 18,
  kPartProvides = 19,
  kPartMemberList = 20,
  kPartImage = 21,
  kPartNote = 23,
  kPartText24 = 24,
  kPartDigestSelector = 25,
};

// The parts an installation from a stream reads, in the order they are
// looked for; orpkg's verify walks a file the same way.
inline std::vector<uint32_t> streamInstallPartTypes() {
  return {kPartHeader,       kPartBundleHeader, kPartMemberList,
          kPartArchitecture, kPartDepends,      kPartProvides,
          kPartConflicts,    kPartImage,        kPartArchive,
          kPartSignature};
}

class PackageReader : public std::istream {
 public:
  // Reads the file header. copyTarget (not owned) receives every byte read.
  PackageReader(std::istream& source, bool digestEnabled,
                std::streambuf* copyTarget);
  ~PackageReader() override;
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Skips the rest of the current part and any unwanted parts; returns the
  // new part type, or -1 at the end of the file or on failure.
  int32_t nextPart();
  uint32_t partLength() const { return buf_->partLength; }
  // Absolute offset of the next unread byte (progress bar position).
  uint64_t absolutePosition() const;
  PartStreamBuf* partBuf() const { return buf_; }

  std::vector<uint32_t> wantedTypes;
  int32_t partType = -1;
  uint32_t magic = 0xFFFFFFFF;
  uint32_t totalLength = 0;

 private:
  PartStreamBuf* buf_;  // owned
};

// Reads the header record of a type 1 or 18 part and the metadata parts that
// follow it, leaving the reader on the first part after them.
bool readPackageHeader(PackageReader& reader, Package* package);
// Reads a list part (depends, provides, conflicts, member list).
bool readDependencyList(PackageReader& reader, std::vector<Dependency>* list);

#endif  // PACKAGE_PACKAGE_READER_H_
