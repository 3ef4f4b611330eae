// The free-space verdict of the default flow, on a flash file system small
// enough to run out: an upgrade that would leave too little room is refused
// whole; "--reinstall" goes ahead without asking.
#include <sys/statvfs.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/upgrade_fixture.h"

namespace {

using Lines = std::vector<std::string>;

struct SpaceCase {
  const char* name;
  // Size of the package's one file, in flash blocks, relative to the blocks
  // free before the upgrade.
  int blocksOverFree;
  std::vector<std::string> args;
  int status;
  Lines messages;
  bool committed;
};

void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }

class UpgradeSpaceTest : public UpgradeTest,
                         public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(UpgradeSpaceTest, RefusesAnUpgradeThatLeavesTooLittleRoom) {
  const SpaceCase& c = GetParam();
  DeviceRoot::Options options;
  options.flashBytes = 512u << 10;
  DeviceRoot device(options);
  ASSERT_TRUE(device.ok()) << device.error();
  prepare(device);
  installInto(device, simpleBytes("system", "3.22"));
  installInto(device, simpleBytes("big", "1.0"));
  if (HasFatalFailure()) return;

  struct statvfs fs;
  ASSERT_EQ(statvfs(device.at("/flash").c_str(), &fs), 0);
  const long blocks = static_cast<long>(fs.f_bfree) + c.blocksOverFree;
  ASSERT_GT(blocks, 0);
  // Too big to stage beside its target, the file goes to "/ram" and would be
  // copied onto the flash at the commit.
  const std::string content(static_cast<size_t>(blocks) * fs.f_bsize, 'z');
  FixturePackage big = fixturePackage("big", "1.1", {{"bin/big", content}});
  downloadInto(device, kDownloadDir, "big.orp", build(big));
  DeviceTrees before = DeviceTrees::take(device);

  DeviceRoot::Result r = device.runInstaller(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(messageLines(r.out), c.messages) << r.out;

  DeviceTrees after = DeviceTrees::take(device);
  EXPECT_EQ(stagedTemporaries(after.flash), Lines());
  EXPECT_EQ(before.rw.diff(after.rw), "");
  if (c.committed) {
    EXPECT_EQ(device.readFile("/flash/bin/big"), content);
    EXPECT_TRUE(device.exists("/flash/PCKGS_CHANGED"));
    // The file staged in "/ram" was copied onto the flash before the
    // commit point, and its copy in "/ram" went.
    EXPECT_EQ(stagedTemporaries(after.ram), Lines());
  } else {
    // Everything as before but the log of the attempt.
    EXPECT_EQ(before.flash.diff(after.flash, {"postlog"}), "");
    EXPECT_EQ(before.ram.diff(after.ram), "");
    EXPECT_EQ(device.readFile("/flash/bin/big"), "big 1.0\n");
  }
  Lines logged = c.messages;
  if (!c.args.empty()) logged.erase(logged.begin(), logged.begin() + 2);
  EXPECT_EQ(fileLines(device.readFile("/flash/postlog")), logged);
}

const Lines kNoSpace = {"ERROR: not enough space for upgrade"};

INSTANTIATE_TEST_SUITE_P(
    Upgrade, UpgradeSpaceTest,
    ::testing::Values(
        SpaceCase{"LargerThanTheFlash", 4, {}, 28, kNoSpace, false},
        // Fits, but leaves less than the reserve free: the new repository
        // entry takes two more blocks and the old file gives one back, so
        // eight blocks (exactly the reserve) would stay.
        SpaceCase{"EatsTheReserve", -9, {}, 28, kNoSpace, false},
        // Neither the notice nor the commit waits for a verdict; the
        // notice is not a message of the run, so the log does not keep it.
        SpaceCase{"ReinstallDoesNotAsk",
                  -10,
                  {"--reinstall"},
                  0,
                  {"", "Resuming upgrade...", "installed big-1.1"},
                  true}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
