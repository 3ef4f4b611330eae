// Shared by the "installer -" tests: a device root with an empty repository
// directory, a package factory, and readers for what an installation leaves
// on flash.
#ifndef TESTS_E2E_STDIN_INSTALL_FIXTURE_H_
#define TESTS_E2E_STDIN_INSTALL_FIXTURE_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/installer_test.h"
#include "e2e/package_fixtures.h"
#include "staging/staging_area.h"

class StdinInstallTest : public InstallerTest {
 protected:
  void SetUp() override {
    InstallerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(root.makeDir("/flash/var/pdb"));
  }

  // Back to an empty repository ("/flash" itself is a mount point and
  // stays).
  void resetFlash() {
    root.remove("/flash");
    ASSERT_TRUE(root.makeDir("/flash/var/pdb"));
    ASSERT_FALSE(root.exists("/flash/bin"));
  }

  // "installer OPTIONS... -" with bytes on standard input.
  DeviceRoot::Result install(const std::string& bytes,
                             std::vector<std::string> options = {},
                             const std::vector<std::string>& env = {}) {
    options.push_back("-");
    return run(options, bytes, env);
  }

  // Installs and expects success; for setting up an installed state.
  void installOk(const std::string& bytes,
                 const std::vector<std::string>& env = {}) {
    DeviceRoot::Result r = install(bytes, {}, env);
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  // A file of a package's repository directory.
  std::string pdb(const std::string& name, const std::string& file) const {
    return root.readFile("/flash/var/pdb/" + name + "/" + file);
  }
  bool hasEntry(const std::string& name) const {
    return root.exists("/flash/var/pdb/" + name);
  }

  // Staging leftovers on flash and in "/rw": temporary files (the copy of
  // standard input among them) and the staging directory. ("/ram" is left
  // out: it is emptied at every start.)
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    for (const char* tree : {"/flash", "/rw"}) {
      const TreeSnapshot snapshot = TreeSnapshot::take(root.at(tree));
      for (const auto& entry : snapshot.entries()) {
        const std::string path = std::string(tree) + "/" + entry.first;
        if (isStagingTempFile(path) || path == "/flash/.staging")
          found.push_back(path);
      }
    }
    return found;
  }

  PackageFactory factory;
};

// The content of a "version" meta file for a package.
inline std::string versionLine(const FixturePackage& fixture) {
  return std::to_string(fixture.package.version) + " " +
         std::to_string(fixture.package.buildTime) + "\n";
}

#endif  // TESTS_E2E_STDIN_INSTALL_FIXTURE_H_
