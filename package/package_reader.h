// PackageReader walks a package file (layout: package/format.h) part by
// part. It is an input stream whose reads stay inside the current part;
// nextPart passes over the rest of the part and over every part that is not
// wanted. With digesting on, every byte consumed from a part header on feeds
// the running digest that the signature check verifies; a copy target gets
// every byte consumed, file header included. Package files are untrusted: no
// length field decides an allocation, and nothing is read beyond a bound.
#ifndef PACKAGE_PACKAGE_READER_H_
#define PACKAGE_PACKAGE_READER_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "package/format.h"
#include "package/part_stream_buf.h"

class Package;
struct Dependency;

// The reader's part type when it stands on no part: at the end of the file,
// after a short read or after a failure.
constexpr int32_t kNoPart = -1;

// The parts an installation from a stream reads, in the order they are
// looked for; orpkg's verify walks a file the same way.
inline std::vector<int32_t> streamInstallPartTypes() {
  return {kPartHeader,  kPartBundleHeader, kPartMemberList, kPartArchitecture,
          kPartDepends, kPartProvides,     kPartConflicts,  kPartImage,
          kPartArchive, kPartSignature};
}

class PackageReader : public std::istream {
 public:
  // Reads the file header. The source must not throw: a read error must
  // read as the end of the data, which FileReadBuf does for files. Every
  // byte consumed goes to copyTarget when one is given. Neither is owned.
  PackageReader(std::istream& source, bool digestEnabled,
                std::streambuf* copyTarget);
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // The parts nextPart stops at, looked for in this order; it passes over
  // every other part. Until one of these is called no part is wanted.
  void wantParts(std::vector<int32_t> types);
  void wantEveryPart();

  // Passes over the rest of the current part and any unwanted parts; returns
  // the new part type, or kNoPart at the end of the file or on failure.
  int32_t nextPart();

  // The file header's magic word; 0xFFFFFFFF when it could not be read.
  uint32_t magic() const { return magic_; }
  // The size of the whole file as its header states it (its length + 8).
  uint32_t totalLength() const { return totalLength_; }

  int32_t partType() const { return partType_; }
  uint32_t partLength() const { return buf_.partLength; }
  // Absolute offset of the current part's content.
  uint32_t partStart() const { return buf_.partStart; }
  // Absolute offset of the next unread byte (progress bar position).
  uint64_t absolutePosition() const;

  // For the signature check at a signature part.
  bool digestEnabled() const { return buf_.digestEnabled; }
  bool digestIsSha256() const { return buf_.activeDigest == &buf_.sha256; }
  // Finishes the running digest into digest(); the digest starts afresh.
  void finishDigest() { buf_.activeDigest->finish(buf_.digestValue); }
  // The digest last finished: 20 bytes of SHA-1 or 32 of SHA-256.
  const uint8_t* digest() const { return buf_.digestValue; }
  // Bytes of the current part not consumed yet.
  uint32_t partRemaining() const { return buf_.remaining; }
  // Reads up to n bytes of the current part that the digest must not see:
  // they still go to the copy target. Returns the number read.
  std::streamsize readUndigested(char* s, std::streamsize n) {
    return buf_.readUndigested(s, n);
  }

 private:
  bool readPartHeader(PartHeader* header);
  bool wanted(int32_t type) const;
  int32_t endWalk();

  PartStreamBuf buf_;
  std::vector<int32_t> wantedTypes_;
  bool everyPart_ = false;
  int32_t partType_ = kNoPart;
  uint32_t magic_ = 0xFFFFFFFF;
  uint32_t totalLength_ = 0;
};

// Reads the header record of a package or bundle header part and the
// metadata parts that follow it, leaving the reader on the first part after
// them.
bool readPackageHeader(PackageReader& reader, Package* package);
// Reads a list part (depends, provides, conflicts, member list).
bool readDependencyList(PackageReader& reader, std::vector<Dependency>* list);

#endif  // PACKAGE_PACKAGE_READER_H_
