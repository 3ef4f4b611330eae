// A flash too small for an upgrade: the flash tmpfs is shrunk to a spread of
// sizes between "full with the installed package" and "room enough", and the
// upgrade is run through standard input and through the download directory.
// At every size the whole upgrade is in place, or nothing of it.
#include <sys/mount.h>
#include <sys/statfs.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/robustness_fixture.h"

namespace {

const uint64_t kPage = 4096;
const uint64_t kRoomy = 64u << 20;

class RobustnessSpaceTest : public RobustnessTest {
 protected:
  bool resizeFlash(uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    return mount("tmpfs", root.at("/flash").c_str(), "tmpfs", MS_REMOUNT,
                 options.c_str()) == 0;
  }

  uint64_t usedOnFlash() {
    struct statfs fs;
    if (statfs(root.at("/flash").c_str(), &fs) != 0) return 0;
    return (fs.f_blocks - fs.f_bfree) * static_cast<uint64_t>(fs.f_bsize);
  }

  void installBase() {
    ASSERT_TRUE(resizeFlash(kRoomy));
    installOk(factory.build(
        fixturePackage("tool", "1.0",
                       {{"bin/tool", "tool 1.0\n"},
                        {"share/tool.dat", std::string(20000, 'o')}})));
  }

  std::string upgradeBytes() {
    std::string data;
    for (int i = 0; data.size() < 150000; ++i) data += std::to_string(i) + ";";
    return factory.build(
        fixturePackage("tool", "1.1",
                       {{"bin/tool", "tool 1.1\n"},
                        {"share/tool.dat", data},
                        {"lib/tool.so", std::string(60000, 'n')}}));
  }

  // Runs the upgrade once; `viaDownload` lays the package into the
  // download directory and runs the start-up upgrade instead of
  // "installer -".
  DeviceRoot::Result runUpgrade(const std::string& bytes, bool viaDownload) {
    if (!viaDownload) return install(bytes);
    root.remove("/rw/pckg");
    EXPECT_TRUE(root.writeFile("/rw/pckg/.download/tool-1.1.orp", bytes));
    return run({});
  }

  void sweep(bool viaDownload) {
    const std::string bytes = upgradeBytes();
    installBase();
    const TreeSnapshot before = TreeSnapshot::take(root.at("/flash"));
    DeviceRoot::Result first = runUpgrade(bytes, viaDownload);
    ASSERT_EQ(0, first.status) << first.out << first.err;
    const TreeSnapshot clean = TreeSnapshot::take(root.at("/flash"));
    resetFlash();
    installBase();

    // From the used space up to twice the upgrade's size beyond it, page by
    // page in a full sweep.
    const uint64_t used = usedOnFlash();
    const uint64_t pages = 2 * (bytes.size() + 100000) / kPage;
    int installed = 0;
    int runs = 0;
    for (size_t extra : sweepPoints(pages, 24)) {
      const uint64_t size = used + extra * kPage;
      SCOPED_TRACE("flash of " + std::to_string(size) + " bytes, " +
                   std::to_string(extra) + " pages free");
      ASSERT_TRUE(resizeFlash(size));
      DeviceRoot::Result r = runUpgrade(bytes, viaDownload);
      ++runs;
      if (r.status == 0) ++installed;
      EXPECT_EQ("", judge(r, before, clean)) << r.out << r.err;
      restore(before, [&] { installBase(); });
      if (HasFatalFailure()) return;
    }
    // The sweep reaches a size where the upgrade fits.
    EXPECT_GT(installed, 0);
    RecordProperty("runs", runs);
    RecordProperty("installed", installed);
  }
};

TEST_F(RobustnessSpaceTest, StandardInputUpgradeOnASmallFlash) { sweep(false); }

TEST_F(RobustnessSpaceTest, DownloadedUpgradeOnASmallFlash) { sweep(true); }

}  // namespace
