// Package and bundle files for the end-to-end tests, made in-process with the
// same builder as "orpkg build" / "orpkg bundle" and the development keys, so
// the installer under test accepts their signatures. Files are built in a
// scratch directory that lives as long as the PackageFactory; the tests get
// the bytes (to pipe into "installer -") or the path.
//
//   PackageFactory factory;
//   FixturePackage fixture = fixturePackage("tool", "1.0", {{"bin/tool",
//   "x"}}); std::string bytes = factory.build(fixture); auto r = run({"-"},
//   bytes);
#ifndef TESTS_E2E_PACKAGE_FIXTURES_H_
#define TESTS_E2E_PACKAGE_FIXTURES_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "repo/package.h"
#include "support/test_support.h"
#include "tools/orpkg_signing.h"

// One file of a package's tree.
struct FixtureFile {
  std::string name;  // relative path in the tree, e.g. "bin/tool"
  std::string content;
  mode_t mode = 0644;
  uint8_t cpuClass = 0;  // 0: every processor
};

// What to build. package carries name, version, buildTime, flags, the texts,
// architecture, depends/provides/conflicts and storedAsImage.
struct FixturePackage {
  Package package;
  std::vector<FixtureFile> files;
  bool unrecorded = false;
  bool sha256 = true;
  SignMode signMode = SignMode::kEd25519;
};

// A package with the given name, version text ("1.0", "6.46.8", "7.1beta2")
// and files; architecture left empty (the installer then assumes "i386").
FixturePackage fixturePackage(const std::string& name,
                              const std::string& version,
                              const std::vector<FixtureFile>& files = {});

// The version code of a version text; a test failure (and 0) when the text
// is not a version.
uint32_t versionCode(const std::string& text);

// A dependency entry "name" between two version texts (empty: no bound).
Dependency dependency(const std::string& name, const std::string& min = "",
                      const std::string& max = "");

class PackageFactory {
 public:
  PackageFactory();
  ~PackageFactory();
  PackageFactory(const PackageFactory&) = delete;
  PackageFactory& operator=(const PackageFactory&) = delete;

  // Builds the package and returns its bytes; on failure a test failure is
  // recorded and the result is empty.
  std::string build(const FixturePackage& fixture);
  // The same, leaving the file in the scratch directory; returns its path
  // (empty on failure).
  std::string buildFile(const FixturePackage& fixture);

  struct BundleSpec {
    std::string name;
    std::string version;
    bool memberList = false;  // name the members in a member list part
    bool storedAsImage = false;
  };
  // A bundle of the given member package files (bytes as build() returns
  // them), in order. Empty, with a test failure, when orpkg refuses.
  std::string bundle(const BundleSpec& fixture,
                     const std::vector<std::string>& members);

  // Host path of a new file in the scratch directory holding bytes.
  std::string store(const std::string& bytes);

  const ScratchDir& dir() const { return dir_; }

 private:
  std::string nextPath(const std::string& suffix);

  ScratchDir dir_;
  int counter_ = 0;
};

// Paths of the development key files.
std::string ed25519KeyPath();
std::string legacyKeyPath();

#endif  // TESTS_E2E_PACKAGE_FIXTURES_H_
