#include "package/package_reader.h"

#include "repo/package.h"

PackageReader::PackageReader(std::istream& source, bool digestEnabled,
                             std::streambuf* copyTarget)
    : std::istream(nullptr),
      buf_(new PartStreamBuf(source.rdbuf(), digestEnabled, copyTarget)) {
  rdbuf(buf_);
  setstate(std::ios_base::failbit);
}

PackageReader::~PackageReader() { delete buf_; }

int32_t PackageReader::nextPart() {
  partType = -1;
  return -1;
}

uint64_t PackageReader::absolutePosition() const {
  return uint64_t(buf_->partStart) + (buf_->partLength - buf_->remaining);
}

bool readPackageHeader(PackageReader&, Package*) { return false; }
bool readDependencyList(PackageReader&, std::vector<Dependency>*) {
  return false;
}
