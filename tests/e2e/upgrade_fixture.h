// Shared by the upgrade, "--safe" and cleanup end-to-end tests: a device root
// with a repository directory, packages installed through "installer -",
// package files laid into the download directories, and readers for what the
// installer printed and left behind.
#ifndef TESTS_E2E_UPGRADE_FIXTURE_H_
#define TESTS_E2E_UPGRADE_FIXTURE_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/installer_test.h"
#include "e2e/package_fixtures.h"

// The three places an upgrade looks for package files, in the order it
// tries them.
constexpr char kDownloadDir[] = "/rw/pckg/.download/";
constexpr char kFlashRwDir[] = "/flash/rw/pckg/";
constexpr char kFlashVarDir[] = "/flash/var/pckg/";

// The message lines of the installer's standard output, without the status
// and progress lines that later output overwrites: what a person reads once
// the run is over, and what the post-install log keeps.
inline std::vector<std::string> messageLines(const std::string& out) {
  std::string plain;
  for (size_t i = 0; i < out.size();) {
    if (out.compare(i, 6, "\x1b[?25l") == 0 ||
        out.compare(i, 6, "\x1b[?25h") == 0) {
      i += 6;
      continue;
    }
    plain += out[i++];
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = plain.find('\n', start)) != std::string::npos;
       start = end + 1) {
    std::string line = plain.substr(start, end - start);
    const size_t carriage = line.rfind('\r');
    if (carriage != std::string::npos) line = line.substr(carriage + 1);
    lines.push_back(line);
  }
  return lines;
}

// The lines of a post-install log, or of any text file.
inline std::vector<std::string> fileLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Entries of a snapshot whose last path component looks like a staged
// temporary file: "tmp" and six more characters.
inline std::vector<std::string> stagedTemporaries(const TreeSnapshot& tree) {
  std::vector<std::string> found;
  for (const auto& entry : tree.entries()) {
    const std::string& path = entry.first;
    const size_t slash = path.rfind('/');
    const std::string name =
        slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() == 9 && name.compare(0, 3, "tmp") == 0)
      found.push_back(path);
  }
  return found;
}

class UpgradeTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    prepare(root);
  }

  // An empty repository, as a freshly flashed device has.
  static void prepare(const DeviceRoot& device) {
    ASSERT_TRUE(device.makeDir("/flash/var/pdb"));
  }

  // Installs and commits bytes through "installer -" in device.
  static void installInto(const DeviceRoot& device, const std::string& bytes) {
    DeviceRoot::Result r = device.runInstaller({"-"}, bytes);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  void install(const std::string& bytes) { installInto(root, bytes); }

  // Lays a package file into a download directory of device.
  static void downloadInto(const DeviceRoot& device, const std::string& dir,
                           const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(device.writeFile(dir + name, bytes)) << dir << name;
  }
  void download(const std::string& name, const std::string& bytes,
                const std::string& dir = kDownloadDir) {
    downloadInto(root, dir, name, bytes);
  }

  // A package with one file "bin/<name>" holding its name and version.
  FixturePackage simple(const std::string& name, const std::string& version,
                        const std::vector<Dependency>& depends = {}) {
    FixturePackage made = fixturePackage(
        name, version, {{"bin/" + name, name + " " + version + "\n"}});
    made.package.depends = depends;
    return made;
  }
  std::string build(const FixturePackage& made) { return factory.build(made); }
  std::string simpleBytes(const std::string& name, const std::string& version,
                          const std::vector<Dependency>& depends = {}) {
    return build(simple(name, version, depends));
  }

  // The "system" package every realistic device has installed.
  void installSystem(const std::string& version = "3.22") {
    install(simpleBytes("system", version));
  }

  PackageFactory factory;
};

#endif  // TESTS_E2E_UPGRADE_FIXTURE_H_
