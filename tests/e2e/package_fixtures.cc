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
  FixturePackage spec;
  spec.package.name = name;
  spec.package.version = versionCode(version);
  spec.package.buildTime = 1700000000;
  spec.files = files;
  return spec;
}

uint32_t versionCode(const std::string& text) {
  uint32_t code = 0;
  std::string why;
  if (!parseVersion(text, &code, &why)) {
    ADD_FAILURE() << "bad version text \"" << text << "\": " << why;
    return 0;
  }
  return code;
}

Dependency dependency(const std::string& name, const std::string& min,
                      const std::string& max) {
  Dependency d;
  d.name = name;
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
  return dir_.at("f" + std::to_string(++counter_) + suffix);
}

std::string PackageFactory::store(const std::string& bytes) {
  const std::string path = nextPath(".bin");
  if (!writeFile(path, bytes)) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string PackageFactory::buildFile(const FixturePackage& spec) {
  const std::string tree = nextPath(".tree");
  if (mkdir(tree.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot make " << tree;
    return std::string();
  }
  BuildRequest request;
  for (const FixtureFile& file : spec.files) {
    const std::string path = tree + "/" + file.name;
    if (!writeFile(path, file.content) || chmod(path.c_str(), file.mode) != 0) {
      ADD_FAILURE() << "cannot write " << path;
      return std::string();
    }
    if (file.cpuClass != 0) request.cpuClasses[file.name] = file.cpuClass;
  }
  request.output = nextPath(".orp");
  request.tree = tree;
  request.package = spec.package;
  request.unrecorded = spec.unrecorded;
  request.sha256 = spec.sha256;
  request.signMode = spec.signMode;
  request.ed25519Key = ed25519KeyPath();
  request.legacyKey = legacyKeyPath();
  std::string error;
  if (!buildPackage(request, &error)) {
    ADD_FAILURE() << "cannot build " << spec.package.name << ": " << error;
    return std::string();
  }
  return request.output;
}

std::string PackageFactory::build(const FixturePackage& spec) {
  const std::string path = buildFile(spec);
  return path.empty() ? std::string() : readFile(path);
}

std::string PackageFactory::bundle(const BundleSpec& spec,
                                   const std::vector<std::string>& members) {
  const std::string output = nextPath(".zmb");
  CommandArgs args = {"-o", output, "--name", spec.name, "--version",
                      spec.version, "--build-time", "1700000000"};
  if (spec.memberList) args.push_back("--member-list");
  if (spec.storedAsImage) args.push_back("--image");
  for (const std::string& member : members) args.push_back(store(member));
  std::ostringstream out;
  std::ostringstream err;
  if (runBundle(args, out, err) != kExitOk) {
    ADD_FAILURE() << "cannot bundle " << spec.name << ": " << err.str();
    return std::string();
  }
  return readFile(output);
}
