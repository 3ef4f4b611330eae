// "installer --commit" and "--cancel": finishing or abandoning an
// installation that an earlier run saved in "/ram/MANIFEST".
#include <sys/stat.h>

#include <map>
#include <string>

#include "installer_test.h"

namespace {

// Keeps the permission bits of a host path, setuid, setgid and sticky included (mask 07777),
// without following a symlink; a path lstat cannot read gives 0, so a check such as 0754 fails
// instead of aborting.
mode_t permissionBits(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// prepare() writes a MANIFEST using the entry kinds these tests rely on: "M dest src" puts src at
// dest, "U path" removes, and "L path target" makes path a symlink to target.
class CommitTest : public InstallerTest {
 protected:
  // A saved installation: a link, a rename within "/flash", a staged file in
  // "/ram" that must be copied onto "/flash", and three removals.
  void prepare() {
    // The two M sources. One is on "/flash" itself, so its move can be a rename. The other is in
    // "/ram", another file system, so it has to be copied; its 0754 mode is what the copy must
    // carry.
    ASSERT_TRUE(root.writeFile("/flash/src/moved-src", "moved content"));
    ASSERT_TRUE(root.writeFile("/ram/tmpAB12cd", "staged in ram", 0754));
    // "/flash/dir" gets a plain file, a hidden file and a subdirectory, so the U entry for the
    // directory shows which kinds go. "/flash/gone" is never created, so its U entry removes a
    // path that is not there.
    ASSERT_TRUE(root.writeFile("/flash/dir/plain", "deleted"));
    ASSERT_TRUE(root.writeFile("/flash/dir/.hidden", "hidden stays"));
    ASSERT_TRUE(root.writeFile("/flash/dir/sub/inner", "sub stays"));
    ASSERT_TRUE(root.writeFile("/flash/plainfile", "deleted too"));
    // A regular file sits where the L entry puts its link, so the link has to replace it.
    ASSERT_TRUE(root.writeFile("/flash/link", "a file the link replaces"));
    // This file on "/rw" is named by no entry; ChangesNothingElse checks that it stays as it is.
    ASSERT_TRUE(root.writeFile("/rw/untouched", "x"));
    ASSERT_TRUE(root.writeFile("/ram/MANIFEST",
                               "M /flash/a/moved /flash/src/moved-src\n"
                               "M /flash/b/copied /ram/tmpAB12cd\n"
                               "U /flash/dir\n"
                               "U /flash/gone\n"
                               "L /flash/link /flash/target\n"
                               "U /flash/plainfile\n"));
  }
};

TEST_F(CommitTest, CarriesOutEveryEntry) {
  prepare();
  // "|\b \n" is one spinner character, a backspace, a blank over it and the newline.
  DeviceRoot::Result result = run({"--commit"});
  EXPECT_EQ(result.status, 0);
  // One small copy draws one spinner character, rubbed out at the end.
  EXPECT_EQ(result.out, "finishing install... |\b \n");
  EXPECT_EQ(result.err, "");

  EXPECT_EQ(root.readFile("/flash/a/moved"), "moved content");
  EXPECT_FALSE(root.exists("/flash/src/moved-src"));
  // Across file systems the move is a copy with the source's permission
  // bits; the source stays.
  EXPECT_EQ(root.readFile("/flash/b/copied"), "staged in ram");
  EXPECT_EQ(permissionBits(root.at("/flash/b/copied")), 0754u);
  EXPECT_EQ(root.readFile("/ram/tmpAB12cd"), "staged in ram");
  // A directory loses its plain files only; hidden files and
  // subdirectories keep it.
  EXPECT_FALSE(root.exists("/flash/dir/plain"));
  EXPECT_EQ(root.readFile("/flash/dir/.hidden"), "hidden stays");
  EXPECT_EQ(root.readFile("/flash/dir/sub/inner"), "sub stays");
  EXPECT_FALSE(root.exists("/flash/plainfile"));
  EXPECT_EQ(TreeSnapshot::take(root.at("/flash/link")).entries().at("."),
            "link -> /flash/target");
  // A commit leaves the MANIFEST in place. That is why a second "--commit" can replay the same
  // entries below.
  EXPECT_TRUE(root.exists("/ram/MANIFEST"));
}

TEST_F(CommitTest, ChangesNothingElse) {
  prepare();
  TreeSnapshot flash = TreeSnapshot::take(root.at("/flash"));
  TreeSnapshot ram = TreeSnapshot::take(root.at("/ram"));
  TreeSnapshot rw = TreeSnapshot::take(root.at("/rw"));
  ASSERT_EQ(run({"--commit"}).status, 0);
  // The ignored paths are exactly the ones the entries touch. "dir/.hidden", "dir/sub" and
  // everything else on "/flash" must match.
  EXPECT_EQ(
      flash.diff(TreeSnapshot::take(root.at("/flash")),
                 {"a", "b", "src/moved-src", "dir/plain", "plainfile", "link"}),
      "");
  // "/ram" is unchanged although "tmpAB12cd" was a source, because a copy leaves its source and
  // the MANIFEST stays.
  EXPECT_EQ(ram.diff(TreeSnapshot::take(root.at("/ram"))), "");
  EXPECT_EQ(rw.diff(TreeSnapshot::take(root.at("/rw"))), "");
}

TEST_F(CommitTest, SecondCommitReportsTheMissingSources) {
  prepare();
  ASSERT_EQ(run({"--commit"}).status, 0);
  // With the link removed, the replayed L entry must create it again, which the last check
  // confirms.
  ASSERT_TRUE(root.remove("/flash/link"));
  DeviceRoot::Result result = run({"--commit"});
  // The failed rename is reported on standard error, yet the exit status stays 0.
  EXPECT_EQ(result.status, 0);
  // Only the renamed source is gone; the copied one is copied again and the
  // removals of paths already gone are silent.
  EXPECT_EQ(result.err, "rename: No such file or directory\n");
  EXPECT_EQ(result.out, "finishing install... |\b \n");
  EXPECT_EQ(root.readFile("/flash/a/moved"), "moved content");
  EXPECT_EQ(TreeSnapshot::take(root.at("/flash/link")).entries().at("."),
            "link -> /flash/target");
}

// Without a MANIFEST the progress frame is still printed but draws no spinner character, and no
// tree changes.
TEST_F(InstallerTest, CommitWithoutManifestOnlyFramesTheProgress) {
  DeviceTrees before = DeviceTrees::take(root);
  DeviceRoot::Result result = run({"--commit"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "finishing install... \b \n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(before.diff(DeviceTrees::take(root)), "");
}

TEST_F(InstallerTest, CommitTakesNoRootChange) {
  // Options before "--commit" are parsed but do not apply to it.
  ASSERT_TRUE(root.writeFile("/flash/doomed", "x"));
  ASSERT_TRUE(root.writeFile("/ram/MANIFEST", "U /flash/doomed\n"));
  // "-r /nonexistent" would name a root that does not exist, yet the usual root's "/flash/doomed"
  // is removed. "-q" does not hide the progress line either.
  DeviceRoot::Result result = run({"-q", "-r", "/nonexistent", "--commit"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "finishing install... \b \n");
  EXPECT_FALSE(root.exists("/flash/doomed"));
}

// Only "/ram/tmpAB12cd" and "/flash/pkg/tmpZz9900" go. The non-tmp source under var/pdb, the "/rw"
// package file, the tmp file no entry names, and the U and L targets all stay.
TEST_F(InstallerTest, CancelDeletesTheManifestAndItsStagedFilesOnly) {
  ASSERT_TRUE(root.writeFile("/ram/tmpAB12cd", "staged in ram"));
  ASSERT_TRUE(root.writeFile("/flash/pkg/tmpZz9900", "staged beside target"));
  ASSERT_TRUE(root.writeFile("/flash/var/pdb/image", "an image, not staged"));
  ASSERT_TRUE(root.writeFile("/rw/pckg/tmpabcdef.orp", "a package file"));
  ASSERT_TRUE(root.writeFile("/flash/tmpQQ1122", "staged, not in the file"));
  ASSERT_TRUE(root.writeFile("/flash/keep", "a removal never happens"));
  ASSERT_TRUE(root.writeFile("/flash/target", "a link never happens"));
  ASSERT_TRUE(root.writeFile("/ram/MANIFEST",
                             "M /flash/a /ram/tmpAB12cd\n"
                             "M /flash/keep2 /flash/var/pdb/image\n"
                             "L /flash/l /flash/target\n"
                             "U /flash/keep\n"
                             "M /flash/pkg/file /flash/pkg/tmpZz9900\n"
                             "M /flash/z /rw/pckg/tmpabcdef.orp\n"));
  DeviceTrees before = DeviceTrees::take(root);
  DeviceRoot::Result result = run({"--cancel"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  DeviceTrees after = DeviceTrees::take(root);
  // Expected trees are the before trees minus exactly the two staged sources and the MANIFEST.
  // Comparing whole entry maps catches any other deletion or addition.
  std::map<std::string, std::string> flash = before.flash.entries();
  flash.erase("pkg/tmpZz9900");
  std::map<std::string, std::string> ram = before.ram.entries();
  ram.erase("tmpAB12cd");
  ram.erase("MANIFEST");
  EXPECT_EQ(after.flash.entries(), flash) << before.flash.diff(after.flash);
  EXPECT_EQ(after.ram.entries(), ram) << before.ram.diff(after.ram);
  EXPECT_EQ(before.rw.diff(after.rw), "");
}

TEST_F(InstallerTest, CancelWithoutManifestDoesNothing) {
  // A tmp-named file exists, but with no MANIFEST nothing points to it, so cancel must leave it.
  ASSERT_TRUE(root.writeFile("/ram/tmpAB12cd", "staged in ram"));
  DeviceTrees before = DeviceTrees::take(root);
  DeviceRoot::Result result = run({"--cancel"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(before.diff(DeviceTrees::take(root)), "");
}

}  // namespace
