// The default flow: package files found in the download directories are
// chosen, ordered, installed and committed together, or not at all.
#include <sys/statvfs.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/upgrade_fixture.h"

namespace {

using Lines = std::vector<std::string>;

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  // Returns a sorted copy, so two lists of message lines can be compared without depending on the
  // order the installer printed them in.
  return lines;
}

// Gives the position of the first equal line. When the line is absent it returns lines.size(),
// which callers treat as "not found", as the check of c.expected does further down.
size_t indexOf(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) - lines.begin();
}

// One default run that upgrades an installed package, adds a package needing that upgrade, and
// adds a bundle of two members and a package kept as an image, all committed together.
TEST_F(UpgradeTest, PackagesAndABundleGoInTogetherInDependencyOrder) {
  installSystem();
  // b 0.9 is installed first, so b-1.0 is an upgrade and the dependency of a on b 1.0 can only be
  // met by the package from the same run.
  install(simpleBytes("b", "0.9"));
  ASSERT_TRUE(root.exists("/flash/bin/b"));
  // The bundle suite 2.0 carries members m1 and m2; later checks show it is kept whole as its own
  // image while the members are installed as separate repository entries.
  const std::string bundle =
      factory.bundle({"suite", "2.0", false, true},
                     {simpleBytes("m1", "1.0"), simpleBytes("m2", "1.0")});
  FixturePackage imaged = simple("img", "1.0");
  // Must be set before build so the built bytes describe a package stored as an image; those same
  // bytes are compared with pdb/img/image below.
  imaged.package.storedAsImage = true;
  const std::string imageBytes = build(imaged);
  download("a.orp", simpleBytes("a", "1.0", {dependency("b", "1.0")}));
  download("b.orp", simpleBytes("b", "1.0"));
  download("suite.zmb", bundle);
  download("img.orp", imageBytes);

  // An empty argument list runs the default flow over the download directories.
  DeviceRoot::Result r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const Lines lines = messageLines(r.out);
  // Only the set of lines is fixed here; the single ordering rule the test relies on is checked
  // next.
  EXPECT_EQ(sorted(lines), sorted({"installed a-1.0", "installed b-1.0",
                                   "installed img-1.0", "installed suite-2.0"}))
      << r.out;
  // "a" needs the new "b": it can only be admitted after it.
  EXPECT_LT(indexOf(lines, "installed b-1.0"),
            indexOf(lines, "installed a-1.0"));
  // The progress line names each package while it goes in.
  EXPECT_NE(r.out.find("installing suite-2.0 ["), std::string::npos);

  // Files of bundle members land under /flash/bin just like those of ordinary packages.
  EXPECT_EQ(root.readFile("/flash/bin/a"), "a 1.0\n");
  EXPECT_EQ(root.readFile("/flash/bin/b"), "b 1.0\n");
  EXPECT_EQ(root.readFile("/flash/bin/m1"), "m1 1.0\n");
  EXPECT_EQ(root.readFile("/flash/bin/m2"), "m2 1.0\n");
  // The version record holds the version code followed by the fixture's fixed build time.
  EXPECT_EQ(root.readFile("/flash/var/pdb/b/version"),
            std::to_string(versionCode("1.0")) + " 1700000000\n");
  // One deps line per dependency: its name, then the required version code, then a trailing 0
  // field.
  EXPECT_EQ(root.readFile("/flash/var/pdb/a/deps"),
            "b " + std::to_string(versionCode("1.0")) + " 0\n");
  // Each member records the name of the bundle it came from.
  EXPECT_EQ(root.readFile("/flash/var/pdb/m1/bundle"), "suite\n");
  EXPECT_EQ(root.readFile("/flash/var/pdb/m2/bundle"), "suite\n");
  // Packages kept whole: the downloaded file itself becomes the image.
  EXPECT_EQ(root.readFile("/flash/var/pdb/suite/image"), bundle);
  EXPECT_EQ(root.readFile("/flash/var/pdb/img/image"), imageBytes);
  // The marker is left on the flash once the commit has happened.
  EXPECT_TRUE(root.exists("/flash/PCKGS_CHANGED"));
  // The log on the flash keeps exactly the printed message lines, in printed order.
  EXPECT_EQ(fileLines(root.readFile("/flash/postlog")), lines);

  DeviceRoot::Result show = run({"--show"});
  for (const char* name : {"system", "a", "b", "img", "suite", "m1", "m2"}) {
    // Names are matched with a space on each side so that a short name such as "a" cannot match
    // inside another word of the listing.
    EXPECT_NE(show.out.find(std::string(" ") + name + " "), std::string::npos)
        << name << " missing from\n"
        << show.out;
  }
  // Nothing staged is left on either file system once the commit finishes.
  EXPECT_EQ(stagedTemporaries(TreeSnapshot::take(root.at("/flash"))), Lines());
  EXPECT_EQ(stagedTemporaries(TreeSnapshot::take(root.at("/ram"))), Lines());
}

// What the download directories hold, and which of them the upgrade takes.
enum class Content { kX, kY, kZ, kGarbage, kTruncated, kIgnoreMarker };

// One parameter set: the files to write at device paths, and the message lines the run must print.
struct DirectoryCase {
  const char* name;
  std::vector<std::pair<std::string, Content>> files;  // device path, content
  Lines expected;  // message lines, in any order
};

// gtest uses this to name the parameter in failure output instead of dumping its bytes.
void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.name; }

class DirectoryPrecedenceTest
    : public UpgradeTest,
      public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryPrecedenceTest, TakesTheFirstDirectoryWithAUsableFile) {
  installSystem();
  const DirectoryCase& c = GetParam();
  for (const auto& file : c.files) {
    std::string bytes;
    switch (file.second) {
      case Content::kX:
        bytes = simpleBytes("x", "1.0");
        break;
      case Content::kY:
        bytes = simpleBytes("y", "1.0");
        break;
      case Content::kZ:
        bytes = simpleBytes("z", "1.0");
        break;
      case Content::kGarbage:
        // Content that cannot parse as a package; the cases expect it to be reported by file name.
        bytes = "not a package at all";
        break;
      case Content::kTruncated:
        bytes = simpleBytes("x", "1.0");
        // A valid package for x with its last byte cut off, so it must be reported as broken
        // rather than installed.
        bytes.resize(bytes.size() - 1);
        break;
      case Content::kIgnoreMarker:
        // The marker is written as an empty file; the cases show that only its presence matters.
        break;
    }
    ASSERT_TRUE(root.writeFile(file.first, bytes));
  }
  DeviceRoot::Result r = run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sorted(messageLines(r.out)), sorted(c.expected)) << r.out;
  for (const char* name : {"x", "y", "z"}) {
    const std::string line = std::string("installed ") + name + "-1.0";
    // A package counts as installed exactly when its install line is among the expected lines,
    // found when indexOf is below the size.
    const bool installed = indexOf(c.expected, line) < c.expected.size();
    // Both the binary and the repository entry must follow that verdict, so a package in a
    // directory that was not chosen leaves no trace.
    EXPECT_EQ(root.exists(std::string("/flash/bin/") + name), installed)
        << name;
    EXPECT_EQ(root.exists(std::string("/flash/var/pdb/") + name), installed)
        << name;
  }
}

// Directory prefixes in the precedence the cases establish: downloads first, then the flash rw
// directory, then the flash var directory.
const std::string kDl = kDownloadDir;
const std::string kRw = kFlashRwDir;
const std::string kVar = kFlashVarDir;

// The cases show the IGNORE marker skipping the download directory, and a directory holding only
// broken files falling through after each file is reported. The first directory with a usable file
// is taken alone and never merged with later ones. Only exact lowercase .orp and .zmb names are
// read, with hidden and partial files skipped.
INSTANTIATE_TEST_SUITE_P(
    Upgrade, DirectoryPrecedenceTest,
    ::testing::Values(
        DirectoryCase{"IgnoreMarkerSkipsTheDownloads",
                      {{kDl + "IGNORE", Content::kIgnoreMarker},
                       {kDl + "x.orp", Content::kX},
                       {kRw + "y.orp", Content::kY}},
                      {"installed y-1.0"}},
        DirectoryCase{"IgnoreMarkerWithNothingElse",
                      {{kDl + "IGNORE", Content::kIgnoreMarker},
                       {kDl + "x.orp", Content::kX}},
                      {}},
        DirectoryCase{"BrokenOnlyDownloadsFallThrough",
                      {{kDl + "junk.orp", Content::kGarbage},
                       {kDl + "short.zmb", Content::kTruncated},
                       {kRw + "y.orp", Content::kY}},
                      {"ERROR: broken package junk.orp",
                       "ERROR: broken package short.zmb", "installed y-1.0"}},
        DirectoryCase{"FirstUsableDirectoryOnlyNeverMerged",
                      {{kDl + "x.orp", Content::kX},
                       {kDl + "junk.orp", Content::kGarbage},
                       {kRw + "y.orp", Content::kY},
                       {kVar + "z.orp", Content::kZ}},
                      {"ERROR: broken package junk.orp", "installed x-1.0"}},
        DirectoryCase{
            "SecondDirectoryBeforeTheThird",
            {{kRw + "y.orp", Content::kY}, {kVar + "z.orp", Content::kZ}},
            {"installed y-1.0"}},
        DirectoryCase{"ThirdDirectoryLast",
                      {{kVar + "z.orp", Content::kZ}},
                      {"installed z-1.0"}},
        DirectoryCase{"OtherNamesIgnoredSilently",
                      {{kDl + "x.ORP", Content::kX},
                       {kDl + "x.Zmb", Content::kX},
                       {kDl + ".x.orp", Content::kX},
                       {kDl + "x.orp.part", Content::kX},
                       {kDl + "notes.txt", Content::kGarbage},
                       {kRw + "y.orp", Content::kY}},
                      {"installed y-1.0"}}),
    [](const ::testing::TestParamInfo<DirectoryCase>& info) {
      // The case name becomes the test's name suffix, so it must stay a valid identifier.
      return std::string(info.param.name);
    });

// Flips the last byte of the package: the signature no longer matches, which
// shows only after the files are staged.
std::string withBadSignature(const std::string& bytes) {
  std::string changed = bytes;
  // XOR with 0x01 changes one bit and keeps the length, so the package still reads to its end and
  // only the check fails.
  changed.back() = static_cast<char>(changed.back() ^ 0x01);
  return changed;
}

TEST_F(UpgradeTest, AFailingPackageCancelsTheWholeUpgrade) {
  installSystem();
  // p1 0.9 is installed beforehand, so the cancelled run must leave that old version in place.
  install(simpleBytes("p1", "0.9"));
  // p2 needs p1 and p3 needs both, so the order is p1, p2, p3 whatever order
  // the directory lists them in.
  download("p1.orp", simpleBytes("p1", "1.0"));
  download("p2.orp",
           withBadSignature(simpleBytes("p2", "1.0", {dependency("p1")})));
  download("p3.orp",
           simpleBytes("p3", "1.0", {dependency("p1"), dependency("p2")}));
  // A snapshot of every device tree, compared after the run to prove nothing changed.
  DeviceTrees before = DeviceTrees::take(root);

  DeviceRoot::Result r = run({});
  // The run still exits with status 0 and prints nothing on stderr; the failure is reported only
  // as a message line.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("installing p1-1.0 ["), std::string::npos);
  EXPECT_NE(r.out.find("installing p2-1.0 ["), std::string::npos);
  // p3 is never named in the output: the run stops at the first failing package instead of opening
  // the later ones.
  EXPECT_EQ(r.out.find("p3"), std::string::npos) << "p3 was opened";
  const Lines lines = messageLines(r.out);
  EXPECT_EQ(lines,
            Lines({"ERROR: installation of p2-1.0 failed: broken package"}));

  // Not one file of the first package is in place, the version it was to
  // replace is untouched, and no staged file is left behind.
  DeviceTrees after = DeviceTrees::take(root);
  // The flash is compared while ignoring postlog, which does gain the error line.
  EXPECT_EQ(before.flash.diff(after.flash, {"postlog"}), "");
  EXPECT_EQ(before.ram.diff(after.ram), "");
  EXPECT_EQ(before.rw.diff(after.rw), "");
  EXPECT_EQ(fileLines(root.readFile("/flash/postlog")), lines);
}

}  // namespace
