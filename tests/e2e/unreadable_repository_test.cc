// A file of the repository that is there but cannot be read (a flash read
// error) says nothing about its package; taken for damage, it would have the
// package removed and its files left on flash owned by nobody. Every flow
// that changes flash stops instead, before it changes anything, names the
// file, and keeps the error in the post-install log; the listing still
// lists. The read fails through strace inside the device root: "-P PATH"
// limits the injected error to the calls on that file.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/robustness_fixture.h"
#include "e2e/upgrade_fixture.h"

namespace {

class UnreadableRepositoryTest : public StraceRobustnessTest {
 protected:
  void SetUp() override {
    StraceRobustnessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    installBase();
    upgrade_ = factory.build(
        fixturePackage("tool", "1.1", {{"bin/tool", "tool 1.1\n"}}));
  }

  // "tool" is to be replaced; "other" is the bystander whose file fails.
  // With "system" beside them, a cleanup has packages it may remove.
  void installBase() {
    installOk(factory.build(
        fixturePackage("system", "3.22", {{"bin/system", "system\n"}})));
    installOk(factory.build(
        fixturePackage("tool", "1.0", {{"bin/tool", "tool 1.0\n"}})));
    installOk(factory.build(
        fixturePackage("other", "2.0", {{"bin/other", "other\n"}})));
  }

  struct Flow {
    const char* name;
    std::vector<std::string> options;
    bool fromStdin;
    int status;  // when the repository could not be read
  };

  DeviceRoot::Result runFlow(const Flow& flow,
                             const std::vector<std::string>& wrapper) {
    root.remove("/rw/pckg");
    if (!flow.fromStdin) {
      EXPECT_TRUE(root.writeFile("/rw/pckg/.download/tool-1.1.orp", upgrade_));
    }
    return runWrapped(wrapper, [&] {
      return flow.fromStdin ? install(upgrade_, flow.options)
                            : run(flow.options);
    });
  }

  static std::vector<std::string> failing(const std::string& path,
                                          const std::string& call) {
    // A run that hangs is killed, and shows as a death.
    return {kTimeout,
            "-s",
            "KILL",
            "60",
            kStrace,
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            path,
            "-e",
            "inject=" + call + ":error=EIO"};
  }

  std::string upgrade_;
};

struct Fault {
  const char* path;  // given to strace -P
  const char* call;
  const char* error;  // the line the run must print, once
};

const Fault kFaults[] = {
    // The owned files: removing the package would orphan them.
    {"/flash/var/pdb/other/files", "read",
     "ERROR: could not read /flash/var/pdb/other/files: Input/output error"},
    {"/flash/var/pdb/other/version", "read",
     "ERROR: could not read /flash/var/pdb/other/version: Input/output error"},
    {"/flash/var/pdb/other/deps", "read",
     "ERROR: could not read /flash/var/pdb/other/deps: Input/output error"},
    // The directory of all packages, read three times by the loader and
    // reported once: its entries seen are not all there are.
    {"/flash/var/pdb", "getdents64",
     "ERROR: could not read /flash/var/pdb/: Input/output error"},
};

TEST_F(UnreadableRepositoryTest, FlowsThatChangeFlashStopAndChangeNothing) {
  const Flow flows[] = {
      {"upgrade", {}, false, 0},
      {"standard input", {}, true, 1},
      {"cleanup", {"--cleanup"}, false, 0},
  };
  const DeviceTrees before = DeviceTrees::take(root);
  const std::string logBefore = root.readFile("/flash/postlog");
  for (const Flow& flow : flows) {
    for (const Fault& fault : kFaults) {
      SCOPED_TRACE(std::string(flow.name) + ", " + fault.call + " of " +
                   fault.path);
      const DeviceRoot::Result r =
          runFlow(flow, failing(fault.path, fault.call));
      EXPECT_EQ(flow.status, r.status) << r.out << r.err;
      const std::vector<std::string> lines = messageLines(r.out);
      EXPECT_EQ(1, std::count(lines.begin(), lines.end(), fault.error))
          << r.out;
      // Nothing applied, staged, committed or saved; no marker.
      const DeviceTrees after = DeviceTrees::take(root);
      EXPECT_EQ("", before.flash.diff(after.flash, ignoredOnFlash()));
      EXPECT_EQ("", before.ram.diff(after.ram));
      // The error stays on flash for the administrator.
      const std::vector<std::string> log =
          fileLines(root.readFile("/flash/postlog"));
      EXPECT_NE(log.end(), std::find(log.begin(), log.end(), fault.error));
      ASSERT_TRUE(root.writeFile("/flash/postlog", logBefore));
      if (HasFailure()) return;
    }
  }
  // The same runs without the fault change the flash, so the checks above
  // are not empty ones: the upgrade and "installer -" replace "tool", the
  // cleanup removes both (neither needs a recent system).
  for (const Flow& flow : flows) {
    SCOPED_TRACE(flow.name);
    const DeviceRoot::Result r = runFlow(flow, {});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_NE("", before.flash.diff(TreeSnapshot::take(root.at("/flash")),
                                    ignoredOnFlash()))
        << r.out;
    resetFlash();
    installBase();
  }
}

// The listing changes nothing, so it still shows what could be read, after
// the error.
TEST_F(UnreadableRepositoryTest, ListingStillLists) {
  const Fault& fault = kFaults[0];
  const DeviceRoot::Result r = runWrapped(failing(fault.path, fault.call),
                                          [&] { return run({"--show"}); });
  EXPECT_EQ(0, r.status) << r.err;
  const size_t error = r.out.find(fault.error);
  ASSERT_NE(std::string::npos, error) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("tool", error)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("other", error)) << r.out;
}

}  // namespace
