// "installer -" with a bundle on standard input: the bundle's own entry, its
// members, the member list that keeps members without a user choice
// disabled, bundle upgrades that drop a member, and refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/stdin_install_fixture.h"

namespace {

class StdinBundleTest : public StdinInstallTest {
 protected:
  std::string member(const std::string& name, const std::string& version,
                     const std::string& content) {
    return factory.build(
        fixturePackage(name, version, {{"bin/" + name, content}}));
  }
  std::string bundle(const std::string& version,
                     const std::vector<std::string>& members,
                     bool memberList = false, bool image = true) {
    PackageFactory::BundleSpec fixture;
    fixture.name = "suite";
    fixture.version = version;
    fixture.memberList = memberList;
    fixture.storedAsImage = image;
    return factory.bundle(fixture, members);
  }
};

TEST_F(StdinBundleTest, MembersInstallWithTheirBundle) {
  const std::string bytes =
      bundle("1.0", {member("alpha", "1.0", "a"), member("beta", "2.0", "b")});
  DeviceRoot::Result r = install(bytes);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("installed")) << r.out;
  EXPECT_EQ("a", root.readFile("/flash/bin/alpha"));
  EXPECT_EQ("b", root.readFile("/flash/bin/beta"));
  EXPECT_EQ("suite\n", pdb("alpha", "bundle"));
  EXPECT_EQ("suite\n", pdb("beta", "bundle"));
  EXPECT_FALSE(root.exists("/flash/var/pdb/alpha/disabled"));
  // The bundle is kept as its image, which lists the members for the
  // loader.
  EXPECT_EQ(bytes, pdb("suite", "image"));
  EXPECT_TRUE(root.exists("/flash/PCKGS_CHANGED"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

// With a member list, every listed member without a user choice (all of
// them, on standard input) is installed disabled.
TEST_F(StdinBundleTest, MemberListInstallsMembersDisabled) {
  const std::string bytes = bundle(
      "1.0", {member("alpha", "1.0", "a"), member("beta", "2.0", "b")}, true);
  DeviceRoot::Result r = install(bytes);
  ASSERT_EQ(0, r.status) << r.out;
  for (const char* name : {"alpha", "beta"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("auto\n", pdb(name, "disabled"));
    EXPECT_EQ("flash/x/" + std::string(name) + "/bin/" + name + "\n",
              pdb(name, "files"));
    EXPECT_FALSE(root.exists(std::string("/flash/bin/") + name));
    EXPECT_EQ("suite\n", pdb(name, "bundle"));
  }
  EXPECT_EQ("a", root.readFile("/flash/x/alpha/bin/alpha"));
  // The blockers that kept them disabled are never written.
  EXPECT_EQ(std::vector<std::string>({"alpha", "beta", "suite"}), [&] {
    std::vector<std::string> names;
    const TreeSnapshot pdbTree = TreeSnapshot::take(root.at("/flash/var/pdb"));
    for (const auto& entry : pdbTree.entries()) {
      if (entry.first != "." && entry.first.find('/') == std::string::npos)
        names.push_back(entry.first);
    }
    return names;
  }());
}

TEST_F(StdinBundleTest, UpgradeDropsMemberSilently) {
  installOk(bundle(
      "1.0", {member("alpha", "1.0", "a1"), member("gamma", "1.0", "c")}));
  ASSERT_TRUE(hasEntry("gamma"));
  const std::string next =
      bundle("2.0", {member("alpha", "1.1", "a2"), member("beta", "1.0", "b")});
  DeviceRoot::Result r = install(next);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("gamma")) << r.out;
  EXPECT_FALSE(hasEntry("gamma"));
  EXPECT_FALSE(root.exists("/flash/bin/gamma"));
  EXPECT_EQ("a2", root.readFile("/flash/bin/alpha"));
  EXPECT_EQ("b", root.readFile("/flash/bin/beta"));
  EXPECT_EQ(next, pdb("suite", "image"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

// A member already installed at its version is passed over; the others go
// in.
TEST_F(StdinBundleTest, MemberAtSameVersionIsPassedOver) {
  installOk(member("alpha", "1.0", "a"));
  DeviceRoot::Result r = install(
      bundle("1.0", {member("alpha", "1.0", "a"), member("beta", "1.0", "b")}));
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("b", root.readFile("/flash/bin/beta"));
  // The installed record stands; nothing of it was rewritten.
  EXPECT_FALSE(root.exists("/flash/var/pdb/alpha/bundle"));
}

// A bundle kept as meta files only: its entry has no "files", so it owns
// none.
TEST_F(StdinBundleTest, BundleWithoutImage) {
  const std::string bytes =
      bundle("1.0", {member("alpha", "1.0", "a")}, false, false);
  DeviceRoot::Result r = install(bytes);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(root.exists("/flash/var/pdb/suite/version"));
  EXPECT_FALSE(root.exists("/flash/var/pdb/suite/files"));
  EXPECT_FALSE(root.exists("/flash/var/pdb/suite/image"));
  EXPECT_EQ("a", root.readFile("/flash/bin/alpha"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

TEST_F(StdinBundleTest, OlderBundleIsRefused) {
  installOk(bundle("2.0", {member("alpha", "2.0", "a2")}));
  const DeviceTrees before = DeviceTrees::take(root);
  DeviceRoot::Result r = install(bundle("1.0", {member("alpha", "1.0", "a1")}));
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(
      "WARNING: omitting package suite-1.0: newer package suite-2.0 is "
      "already installed\n",
      r.out);
  const DeviceTrees after = DeviceTrees::take(root);
  EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
  EXPECT_EQ("", before.ram.diff(after.ram));
}

}  // namespace
