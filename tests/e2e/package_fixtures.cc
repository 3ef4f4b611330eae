/*
 * Builds package and bundle files for the end-to-end tests in-process, signed with the development
 * keys. fixturePackage fills a Package from a version text, and buildFile lays the fixture's files
 * out in a fresh tree directory, then hands a BuildRequest to buildPackage. bundle stores each
 * member's bytes as its own file and passes those paths to runBundle. Every file name comes from
 * nextPath's counter, so no two calls in one factory share a path. Failures record a gtest failure
 * and return an empty string instead of aborting the test.
 */
#include "e2e/package_fixtures.h"

#include <sys/stat.h>

#include <sstream>

#include <gtest/gtest.h>

#include "repo/version.h"
#include "tools/orpkg_build.h"
#include "tools/orpkg_commands.h"

FixturePackage fixturePackage(const std::string& name,
                              const std::string& version,
                              const std::vector<FixtureFile>& files) {
  FixturePackage fixture;
  fixture.package.name = name;
  fixture.package.version = versionCode(version);
  // A fixed build time, the same value bundle passes as "--build-time", so repeated builds of one
  // fixture carry the same time.
  fixture.package.buildTime = 1700000000;
  fixture.files = files;
  return fixture;
}

uint32_t versionCode(const std::string& text) {
  uint32_t code = 0;
  std::string why;
  if (!parseVersion(text, &code, &why)) {
    ADD_FAILURE() << "bad version text \"" << text << "\": " << why;
    // Callers still get a code after the recorded failure; 0 lets the test run on to its own
    // checks.
    return 0;
  }
  return code;
}

Dependency dependency(const std::string& name, const std::string& min,
                      const std::string& max) {
  Dependency d;
  d.name = name;
  // An empty text leaves the bound unset rather than setting it to a code, so dependency("system")
  // has no bounds at all.
  if (!min.empty()) d.minVersion = versionCode(min);
  if (!max.empty()) d.maxVersion = versionCode(max);
  return d;
}

std::string ed25519KeyPath() {
  return std::string(TEST_KEYS_DIR) + "/development-ed25519.key";
}

std::string legacyKeyPath() {
  return std::string(TEST_KEYS_DIR) + "/development-legacy.key";
}

PackageFactory::PackageFactory() = default;
PackageFactory::~PackageFactory() = default;

std::string PackageFactory::nextPath(const std::string& suffix) {
  // Pre-increment, so the first path is "f1" plus the suffix, then "f2", and so on; the suffix
  // only keeps the kinds apart when reading the scratch directory.
  return dir_.at("f" + std::to_string(++counter_) + suffix);
}

std::string PackageFactory::store(const std::string& bytes) {
  const std::string path = nextPath(".bin");
  if (!writeFile(path, bytes)) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string PackageFactory::buildFile(const FixturePackage& fixture) {
  const std::string tree = nextPath(".tree");
  if (mkdir(tree.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot make " << tree;
    return std::string();
  }
  BuildRequest request;
  for (const FixtureFile& file : fixture.files) {
    const std::string path = tree + "/" + file.name;
    // The mode is set with chmod after the write, so file.mode applies whatever mode writeFile
    // creates files with; either failure abandons the build.
    if (!writeFile(path, file.content) || chmod(path.c_str(), file.mode) != 0) {
      ADD_FAILURE() << "cannot write " << path;
      return std::string();
    }
    // Only non-zero classes are recorded, since 0 already means every processor.
    if (file.cpuClass != 0) request.cpuClasses[file.name] = file.cpuClass;
  }
  request.output = nextPath(".orp");
  request.tree = tree;
  request.package = fixture.package;
  request.unrecorded = fixture.unrecorded;
  request.sha256 = fixture.sha256;
  request.signMode = fixture.signMode;
  request.ed25519Key = ed25519KeyPath();
  request.legacyKey = legacyKeyPath();
  std::string error;
  if (!buildPackage(request, &error)) {
    ADD_FAILURE() << "cannot build " << fixture.package.name << ": " << error;
    return std::string();
  }
  return request.output;
}

std::string PackageFactory::build(const FixturePackage& fixture) {
  const std::string path = buildFile(fixture);
  // An empty path means buildFile has already recorded the failure, so nothing is read.
  return path.empty() ? std::string() : readFile(path);
}

std::string PackageFactory::bundle(const BundleSpec& fixture,
                                   const std::vector<std::string>& members) {
  const std::string output = nextPath(".zmb");
  CommandArgs args = {"-o",           output,      "--name",
                      fixture.name,   "--version", fixture.version,
                      "--build-time", "1700000000"};
  // The optional flags follow the fixed arguments, and the member paths come last, in the order
  // given, so the bundle keeps that order.
  if (fixture.memberList) args.push_back("--member-list");
  if (fixture.storedAsImage) args.push_back("--image");
  // store writes each member's bytes to a new scratch file and returns its path for runBundle.
  for (const std::string& member : members) args.push_back(store(member));
  std::ostringstream out;
  std::ostringstream err;
  if (runBundle(args, out, err) != kExitOk) {
    ADD_FAILURE() << "cannot bundle " << fixture.name << ": " << err.str();
    return std::string();
  }
  return readFile(output);
}
