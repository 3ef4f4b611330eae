// "--safe" upgrades: the staged installation is saved in "/ram/MANIFEST" and
// finished ("--commit") or abandoned ("--cancel") by a later process.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/upgrade_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class SafeUpgradeTest : public UpgradeTest {
 protected:
  // The same upgrade, laid into any device root: a package replaced, one
  // added that needs it, a bundle kept as its image.
  void lay(const DeviceRoot& device) {
    prepare(device);
    installInto(device, system_);
    installInto(device, oldB_);
    downloadInto(device, kDownloadDir, "a.orp", a_);
    downloadInto(device, kDownloadDir, "b.orp", b_);
    downloadInto(device, kDownloadDir, "suite.zmb", suite_);
  }

  const std::string system_ = simpleBytes("system", "3.22");
  const std::string oldB_ = simpleBytes("b", "0.9");
  const std::string a_ = simpleBytes("a", "1.0", {dependency("b", "1.0")});
  const std::string b_ = simpleBytes("b", "1.0");
  const std::string suite_ =
      factory.bundle({"suite", "1.0", false, true},
                     {simpleBytes("m1", "1.0"), simpleBytes("m2", "1.0")});
};

TEST_F(SafeUpgradeTest, SavedThenCommittedEqualsADirectUpgrade) {
  lay(root);
  DeviceRoot direct;
  ASSERT_TRUE(direct.ok()) << direct.error();
  lay(direct);
  if (HasFatalFailure()) return;
  ASSERT_EQ(direct.runInstaller({}).status, 0);

  DeviceRoot::Result saved = run({"--safe"});
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(saved.err, "");
  // Prepared, not yet in place; the marker is one of the saved entries.
  EXPECT_EQ(root.readFile("/flash/bin/b"), "b 0.9\n");
  EXPECT_FALSE(root.exists("/flash/bin/a"));
  const std::string manifest = root.readFile("/ram/MANIFEST");
  EXPECT_NE(manifest.find("M /flash/PCKGS_CHANGED /flash/.staging/tmp"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("M /flash/var/pdb/suite/image " +
                          std::string(kDownloadDir) + "suite.zmb\n"),
            std::string::npos)
      << manifest;

  DeviceRoot::Result commit = run({"--commit"});
  EXPECT_EQ(commit.status, 0);
  EXPECT_EQ(commit.err, "");
  TreeSnapshot flash = TreeSnapshot::take(root.at("/flash"));
  EXPECT_EQ(TreeSnapshot::take(direct.at("/flash")).diff(flash), "");
  EXPECT_EQ(TreeSnapshot::take(direct.at("/rw"))
                .diff(TreeSnapshot::take(root.at("/rw"))),
            "");
  EXPECT_EQ(stagedTemporaries(flash), Lines());
}

TEST_F(SafeUpgradeTest, SavedThenCancelledLeavesTheFlashAsItWas) {
  lay(root);
  if (HasFatalFailure()) return;
  DeviceTrees before = DeviceTrees::take(root);
  ASSERT_EQ(run({"--safe"}).status, 0);
  ASSERT_TRUE(root.exists("/ram/MANIFEST"));
  ASSERT_FALSE(
      stagedTemporaries(TreeSnapshot::take(root.at("/flash"))).empty());

  DeviceRoot::Result cancel = run({"--cancel"});
  EXPECT_EQ(cancel.status, 0);
  EXPECT_EQ(cancel.out, "");
  EXPECT_EQ(cancel.err, "");
  DeviceTrees after = DeviceTrees::take(root);
  // Only the log of the "--safe" run remains of it.
  EXPECT_EQ(before.flash.diff(after.flash, {"postlog"}), "");
  EXPECT_EQ(before.ram.diff(after.ram), "");
  // The downloaded files are not staging files: they stay.
  EXPECT_EQ(before.rw.diff(after.rw), "");
}

// A reboot between "--safe" and "--commit" takes "/ram/MANIFEST" with it:
// the next start cancels the prepared upgrade. Until then the staged files
// are never taken for packages.
TEST_F(SafeUpgradeTest, NotCommittedBeforeARebootIsCancelledAtTheNextStart) {
  lay(root);
  if (HasFatalFailure()) return;
  DeviceTrees before = DeviceTrees::take(root);
  const std::string listing = run({"--show"}).out;
  ASSERT_EQ(run({"--safe"}).status, 0);
  EXPECT_EQ(run({"--show"}).out, listing);

  ASSERT_TRUE(root.remove("/ram/MANIFEST"));
  ASSERT_TRUE(root.remove("/rw/pckg"));
  DeviceRoot::Result next = run({});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.out, "");
  DeviceTrees after = DeviceTrees::take(root);
  EXPECT_EQ(before.flash.diff(after.flash, {"postlog"}), "");
}

// A MANIFEST that cannot be written whole would let a later "--commit" carry
// out half an upgrade: the run gives up and deletes what it staged.
struct UnsavedCase {
  const char* name;
  bool fillRam;  // else a directory stands where the file goes
  std::string err;
};

void PrintTo(const UnsavedCase& c, std::ostream* os) { *os << c.name; }

class UnsavedManifestTest : public SafeUpgradeTest,
                            public ::testing::WithParamInterface<UnsavedCase> {
};

TEST_P(UnsavedManifestTest, CancelsTheStagedFiles) {
  const UnsavedCase& c = GetParam();
  DeviceRoot::Options options;
  options.ramBytes = 64u << 10;
  DeviceRoot device(options);
  ASSERT_TRUE(device.ok()) << device.error();
  lay(device);
  if (HasFatalFailure()) return;
  if (c.fillRam) {
    const std::string page(4096, 'f');
    for (int i = 0; device.writeFile("/ram/fill" + std::to_string(i), page);)
      ++i;
  } else {
    ASSERT_TRUE(device.makeDir("/ram/MANIFEST"));
  }
  DeviceTrees before = DeviceTrees::take(device);

  DeviceRoot::Result r = device.runInstaller({"--safe"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
  DeviceTrees after = DeviceTrees::take(device);
  EXPECT_EQ(before.flash.diff(after.flash, {"postlog"}), "");
  EXPECT_EQ(stagedTemporaries(after.flash), Lines());
  EXPECT_EQ(stagedTemporaries(after.ram), Lines());
  EXPECT_EQ(device.exists("/ram/MANIFEST"), !c.fillRam);
  EXPECT_EQ(before.rw.diff(after.rw), "");
}

INSTANTIATE_TEST_SUITE_P(
    Safe, UnsavedManifestTest,
    ::testing::Values(UnsavedCase{"DirectoryInTheWay", false,
                                  "/ram/MANIFEST: Is a directory\n"},
                      UnsavedCase{"RamDiskFull", true,
                                  "/ram/MANIFEST: No space left on device\n"}),
    [](const ::testing::TestParamInfo<UnsavedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
