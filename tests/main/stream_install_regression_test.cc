// Faults the robustness sweeps found in the stream install and the
// standard-input flow:
//  - a bundle cut off between two members (an interrupted download) installed
//    its first members and reported success;
//  - a stream cut short inside its header (or empty) was refused without a
//    word.
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "main/install_flows.h"
#include "main/stream_install_run.h"
#include "package/repository_open.h"
#include "repo/repository.h"
#include "staging/manifest.h"
#include "support/device_root.h"
#include "support/device_root_test.h"
#include "support/test_support.h"
#include "tools/orpkg_commands.h"

namespace {

// The development keys beside the tests' sources.
std::string keyPath(const std::string& name) {
  std::string here = __FILE__;
  here.erase(here.rfind('/'));
  return here + "/../keys/" + name;
}

// A signed package holding bin/<name>, as "orpkg build" makes it.
std::string buildPackage(const ScratchDir& dir, const std::string& name) {
  const std::string tree = dir.at("tree-" + name);
  EXPECT_TRUE(writeFile(tree + "/bin/" + name, name + "\n"));
  const std::string output = dir.at(name + ".orp");
  std::ostringstream out, err;
  EXPECT_EQ(0, runBuild({"-o", output, "--name", name, "--version", "1.0",
                         "--build-time", "1700000000", "--key",
                         keyPath("development-ed25519.key"), tree},
                        out, err))
      << err.str();
  return output;
}

class StreamInstallRegressionTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(root.makeDir("/flash/var/pdb"));
  }

  ScratchDir dir;
};

TEST_F(StreamInstallRegressionTest, BundleCutBetweenMembersIsRefused) {
  const std::string first = buildPackage(dir, "alpha");
  const std::string second = buildPackage(dir, "beta");
  const std::string output = dir.at("suite.zmb");
  std::ostringstream out, err;
  ASSERT_EQ(0, runBundle({"-o", output, "--name", "suite", "--version", "1.0",
                          "--build-time", "1700000000", first, second},
                         out, err))
      << err.str();
  const std::string bundle = readFile(output);
  // The second member's parts (its file header is not copied) end the file.
  const size_t boundary = bundle.size() - (readFile(second).size() - 8);
  struct Case {
    size_t length;
    StreamInstallStatus status;
  };
  const Case cases[] = {
      {bundle.size(), kStreamInstalled},
      {boundary, kStreamRefused},
      {boundary + 3, kStreamRefused},  // inside the next part header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first " + std::to_string(c.length) + " of " +
                 std::to_string(bundle.size()) + " bytes");
    EXPECT_TRUE(root.runInside([&] {
      Repository repository;
      openRepository(repository, false, "i386");
      Manifest manifest;
      std::istringstream source(bundle.substr(0, c.length));
      EXPECT_EQ(c.status, streamInstallRun(repository, manifest, source,
                                           install_flag::allowUpgrade,
                                           UserChoices(), nullptr)
                              .status);
      if (c.status != kStreamInstalled) {
        ASSERT_EQ(1u, repository.console.messages.size());
        EXPECT_EQ("ERROR: installation of suite-1.0 failed: broken package",
                  repository.console.messages[0]);
      }
      cancelManifest(manifest);
    }));
  }
}

TEST_F(StreamInstallRegressionTest, StreamCutInsideItsHeaderIsReported) {
  const std::string package = readFile(buildPackage(dir, "alpha"));
  for (size_t length : {size_t(0), size_t(5), size_t(8), size_t(30)}) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    EXPECT_TRUE(root.runInside([&] {
      Repository repository;
      openRepository(repository, false, "i386");
      std::istringstream input(package.substr(0, length));
      std::streambuf* saved = std::cin.rdbuf(input.rdbuf());
      const int status = standardInputFlow(repository, 0);
      std::cin.rdbuf(saved);
      EXPECT_NE(0, status);
      ASSERT_FALSE(repository.console.messages.empty());
      EXPECT_EQ("ERROR: installation failed: broken package",
                repository.console.messages.back());
    }));
  }
}

}  // namespace
