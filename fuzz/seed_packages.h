// Small, well-formed packages and bundles for seed corpora and for the
// installed state the install fuzzer starts from. They are written with the
// same container writer as orpkg and carry a signature part of zeros; a
// PackageResigner makes the signatures valid.
#ifndef FUZZ_SEED_PACKAGES_H_
#define FUZZ_SEED_PACKAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "repo/package.h"

struct SeedFile {
  std::string name;
  std::string content;
  uint16_t mode = 0x81A4;  // regular file, rw-r--r--
  uint8_t cpuClass = 0;
};

struct SeedPackage {
  std::string name;
  uint32_t version = 0;
  uint32_t flags = 0;
  std::string architecture;  // empty: no architecture part
  std::vector<Dependency> depends;
  std::vector<Dependency> provides;
  std::vector<Dependency> conflicts;
  bool image = false;  // an image part before the archive
  bool sha256 = true;  // a digest selector part in front
  bool unrecorded = false;
  bool trailer = false;  // architecture and empty depends after the signature
  std::vector<SeedFile> files;
};

std::string unsignedPackage(const SeedPackage& package);
// A bundle header, an optional member list, then the member packages.
std::string unsignedBundle(const std::string& name, uint32_t version,
                           bool memberList,
                           const std::vector<SeedPackage>& members);

// The packages the seed corpora and the install fuzzer share.
SeedPackage basePackage(uint32_t version);  // "base", two files
std::vector<SeedPackage> seedPackages();

#endif  // FUZZ_SEED_PACKAGES_H_
