// The policy around an upgrade: the downgrade marker, the pass that keeps
// every name served that was served before, an upgrade with nothing to do,
// and a disabled bundle across repeated start-ups.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/upgrade_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Sorting both sides compares the messages without regard to order, as each case lists them in any
// order; duplicates still count, so a line printed twice fails.
Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// One downgrade run: "x" 2.0 is installed, each listed version of "x" is laid into the download
// directory, and a marker may be written to "/ram/DOWNGRADE" first.
struct DowngradeCase {
  const char* name;
  std::vector<std::string> downloads;  // versions of "x"; 2.0 is installed
  // Only when true is "/ram/DOWNGRADE" written; when false, content is ignored and no file exists.
  bool marker;
  std::string content;    // of "/ram/DOWNGRADE"; "@v" stands for the code of v
  Lines messages;         // in any order
  std::string installed;  // content of "/flash/bin/x" afterwards
};

// gtest prints a parameter through PrintTo, so a failing case shows its name rather than the raw
// bytes of the struct.
void PrintTo(const DowngradeCase& c, std::ostream* os) { *os << c.name; }

class DowngradeTest : public UpgradeTest,
                      public ::testing::WithParamInterface<DowngradeCase> {};

TEST_P(DowngradeTest, MarkerAllowsOlderVersionsDownToItsFloor) {
  const DowngradeCase& c = GetParam();
  installSystem();
  install(simpleBytes("x", "2.0"));
  for (const std::string& version : c.downloads)
    download("x-" + version + ".orp", simpleBytes("x", version));
  // "@1.5" becomes the decimal code of version 1.5 plus a newline; any other content, such as
  // "0\n", "-1\n" or "", is written as it stands.
  std::string content = c.content;
  if (!content.empty() && content[0] == '@')
    content = std::to_string(versionCode(content.substr(1))) + "\n";
  // This keeps "NoMarkerNoDowngrade" (no file) apart from "EmptyMarkerTakesTheOldest" (a file of
  // zero bytes), which end differently.
  if (c.marker) {
    ASSERT_TRUE(root.writeFile("/ram/DOWNGRADE", content));
  }

  // No arguments: the run takes the files laid into kDownloadDir, the first place an upgrade
  // looks.
  DeviceRoot::Result r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sorted(messageLines(r.out)), sorted(c.messages)) << r.out;
  // The installed file shows which version won; "x 2.0\n" means nothing was applied, as with 1.0
  // below a floor of 1.5, while a floor of 0 lets the oldest, 1.0, win over 1.5.
  EXPECT_EQ(root.readFile("/flash/bin/x"), c.installed);
}

// Each instance is named after its case, so the names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Upgrade, DowngradeTest,
    ::testing::Values(
        DowngradeCase{"BelowTheFloor",
                      {"1.0"},
                      true,
                      "@1.5",
                      {"WARNING: ommitting package x-1.0: not allowed"},
                      "x 2.0\n"},
        DowngradeCase{"AtTheFloor",
                      {"1.5"},
                      true,
                      "@1.5",
                      {"installed x-1.5"},
                      "x 1.5\n"},
        DowngradeCase{"ZeroFloorTakesTheOldest",
                      {"1.0", "1.5"},
                      true,
                      "0\n",
                      {"WARNING: omitting package x-1.5: older package is "
                       "already provided",
                       "installed x-1.0"},
                      "x 1.0\n"},
        DowngradeCase{"EmptyMarkerTakesTheOldest",
                      {"1.0", "1.5"},
                      true,
                      "",
                      {"WARNING: omitting package x-1.5: older package is "
                       "already provided",
                       "installed x-1.0"},
                      "x 1.0\n"},
        // Not a 32-bit unsigned number: read as 0 on every build.
        DowngradeCase{"FloorTooLargeReadsAsZero",
                      {"1.0", "1.5"},
                      true,
                      "4294967296\n",
                      {"WARNING: omitting package x-1.5: older package is "
                       "already provided",
                       "installed x-1.0"},
                      "x 1.0\n"},
        DowngradeCase{"SignedFloorReadsAsZero",
                      {"1.0", "1.5"},
                      true,
                      "-1\n",
                      {"WARNING: omitting package x-1.5: older package is "
                       "already provided",
                       "installed x-1.0"},
                      "x 1.0\n"},
        DowngradeCase{"NoMarkerNoDowngrade",
                      {"1.0", "1.5"},
                      false,
                      "",
                      {"WARNING: omitting package x-1.0: newer package is "
                       "already provided",
                       "WARNING: omitting package x-1.5: newer package x-2.0 "
                       "is already installed"},
                      "x 2.0\n"}),
    [](const ::testing::TestParamInfo<DowngradeCase>& info) {
      return std::string(info.param.name);
    });

// Whether an upgrade of "old" that stops providing "dns" switches the auto-disabled "alt" back on.
struct EnablingCase {
  const char* name;
  // When true, enabling "alt" would clash with the enabled "old" 2.0, so "alt" must stay disabled.
  bool newVersionConflicts;  // the new "old" conflicts with "alt"
  Lines messages;
  bool altEnabled;
};

void PrintTo(const EnablingCase& c, std::ostream* os) { *os << c.name; }

class EnablingPassTest : public UpgradeTest,
                         public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(EnablingPassTest, NameServedBeforeIsServedAgain) {
  const EnablingCase& c = GetParam();
  installSystem();
  FixturePackage old1 = simple("old", "1.0");
  old1.package.provides = {dependency("dns")};
  install(build(old1));
  FixturePackage alt = simple("alt", "1.0");
  alt.package.provides = {dependency("dns")};
  install(build(alt));
  // Switched off by the system, not by a person.
  ASSERT_TRUE(root.writeFile("/flash/var/pdb/alt/disabled", "auto\n"));

  // The new version no longer serves "dns"; "alt" is the only one left.
  FixturePackage old2 = simple("old", "2.0");
  if (c.newVersionConflicts) old2.package.conflicts = {dependency("alt")};
  download("old.orp", build(old2));

  DeviceRoot::Result r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Compared in order, so "enabled alt-1.0" must come before the install line.
  EXPECT_EQ(messageLines(r.out), c.messages) << r.out;
  // The "disabled" file goes away exactly when "alt" is enabled, and no "enabled" file takes its
  // place.
  EXPECT_EQ(root.exists("/flash/var/pdb/alt/disabled"), !c.altEnabled);
  EXPECT_FALSE(root.exists("/flash/var/pdb/alt/enabled"));
  EXPECT_EQ(root.readFile("/flash/bin/old"), "old 2.0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Upgrade, EnablingPassTest,
    ::testing::Values(EnablingCase{"OnlyProviderLeftIsEnabled",
                                   false,
                                   {"enabled alt-1.0", "installed old-2.0"},
                                   true},
                      EnablingCase{"NotWhenAnEnabledPackageOverridesIt",
                                   true,
                                   {"installed old-2.0"},
                                   false}),
    [](const ::testing::TestParamInfo<EnablingCase>& info) {
      return std::string(info.param.name);
    });

// A run with nothing downloaded, plain or "--safe", must print nothing and leave every tree
// unchanged.
TEST_F(UpgradeTest, NothingToDoLeavesEveryTreeAlone) {
  installSystem();
  // A log with earlier text makes any appending or truncation show in the tree diff.
  ASSERT_TRUE(root.writeFile("/flash/postlog", "an earlier run\n"));
  // The download directory exists but is empty, so the run has a place to look and nothing to
  // take.
  ASSERT_TRUE(root.makeDir("/rw/pckg/.download"));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--safe"}}) {
    // Taken inside the loop, so each run is compared with the state just before it.
    DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result r = run(args);
    EXPECT_EQ(r.status, 0) << joined(args);
    EXPECT_EQ(r.out, "") << joined(args);
    EXPECT_EQ(r.err, "") << joined(args);
    // No marker, no MANIFEST, the log as it was.
    EXPECT_EQ(before.diff(DeviceTrees::take(root)), "") << joined(args);
  }
}

// A bundle kept as its image, switched off through its schedule file; the
// request stays in "/ram" and is seen again at every start.
TEST_F(UpgradeTest, DisabledBundleStaysInstalledAcrossStartUps) {
  installSystem();
  install(factory.bundle({"suite", "1.0", false, true},
                         {simpleBytes("m1", "1.0"), simpleBytes("m2", "1.0")}));
  // The schedule request is made for the bundle only; its members are given no schedule file.
  ASSERT_TRUE(root.writeFile("/ram/pdb/suite/schedule", "disable\n"));
  // Two runs stand for two start-ups; because the request stays in "/ram", each must print the
  // same three lines and leave the same files.
  for (int start = 1; start <= 2; ++start) {
    DeviceRoot::Result r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Compared in order: the bundle is reported first, then its members, m2 before m1.
    EXPECT_EQ(
        messageLines(r.out),
        Lines({"disabled suite-1.0", "disabled m2-1.0", "disabled m1-1.0"}))
        << "start " << start;
    // The request was made for the bundle; its members follow it.
    EXPECT_EQ(root.readFile("/flash/var/pdb/suite/disabled"), "user\n");
    EXPECT_EQ(root.readFile("/flash/var/pdb/m1/disabled"), "auto\n");
    EXPECT_EQ(root.readFile("/flash/var/pdb/m2/disabled"), "auto\n");
    // Disabling keeps the members' files on flash.
    EXPECT_EQ(root.readFile("/flash/bin/m1"), "m1 1.0\n");
    EXPECT_EQ(root.readFile("/flash/bin/m2"), "m2 1.0\n");
  }
  const std::string listing = run({"--show"}).out;
  // The listing marks a disabled package with " X" after its name, so " suite X" and so on must
  // each appear.
  for (const char* name : {"suite", "m1", "m2"})
    EXPECT_NE(listing.find(std::string(" ") + name + " X"), std::string::npos)
        << name << " not listed as disabled in\n"
        << listing;
}

}  // namespace
