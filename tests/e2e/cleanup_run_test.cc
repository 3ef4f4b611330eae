// "installer --cleanup" after a system upgrade: what was built for an older
// system goes, with its files and repository entry; "system", the packages
// the system cannot do without, bundles and everything built for 3.22 or
// later stay.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/upgrade_fixture.h"

namespace {

struct Installed {
  const char* name;
  std::vector<Dependency> depends;
  bool kept;
};

TEST_F(UpgradeTest, CleanupRemovesWhatNeedsAnOlderSystem) {
  installSystem("3.23");
  const std::vector<Installed> packages = {
      {"recent", {dependency("system", "3.22")}, true},
      {"newer", {dependency("system", "3.23")}, true},
      {"candidate", {dependency("system", "3.22rc5")}, false},
      {"beta", {dependency("system", "3.22beta1")}, false},
      {"older", {dependency("system", "3.10")}, false},
      {"unbounded", {dependency("system")}, false},
      {"standalone", {}, false},
      // Any one qualifying entry keeps it.
      {"both",
       {dependency("system", "3.10"), dependency("system", "3.22")},
       true},
      {"zembo", {}, true},
      {"disk-drivers", {dependency("system", "3.10")}, true},
  };
  for (const Installed& p : packages)
    install(simpleBytes(p.name, "1.0", p.depends));
  install(factory.bundle(
      {"suite", "1.0", false, true},
      {simpleBytes("member", "1.0", {dependency("system", "3.22")})}));
  if (HasFatalFailure()) return;

  DeviceRoot::Result r = run({"--cleanup"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  for (const Installed& p : packages) {
    const std::string name = p.name;
    EXPECT_EQ(root.exists("/flash/var/pdb/" + name), p.kept) << name;
    EXPECT_EQ(root.exists("/flash/bin/" + name), p.kept) << name;
  }
  for (const char* name : {"system", "suite", "member"})
    EXPECT_TRUE(root.exists(std::string("/flash/var/pdb/") + name)) << name;
  EXPECT_EQ(root.readFile("/flash/bin/member"), "member 1.0\n");
  // The cleanup keeps no log and leaves no marker of its own.
  EXPECT_FALSE(root.exists("/flash/postlog"));
  EXPECT_EQ(stagedTemporaries(TreeSnapshot::take(root.at("/flash"))),
            std::vector<std::string>());

  const std::string listing = run({"--show"}).out;
  for (const Installed& p : packages) {
    EXPECT_EQ(
        listing.find(std::string(" ") + p.name + " ") != std::string::npos,
        p.kept)
        << p.name << " in\n"
        << listing;
  }
}

}  // namespace
