// The harness itself: a fault here would hide faults of the installer, so
// the properties the other tests lean on are checked directly.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "installer_test.h"
#include "support/test_support.h"

namespace {

// Each test is skipped, with the reason enterPrivateMountNamespace gives, when no private mount
// namespace can be entered.
class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  }
};

TEST_F(DeviceRootTest, FlashAndRamAreSeparateFileSystemsOfTheAskedSize) {
  DeviceRoot::Options options;
  // 1 MiB of flash and 2 MiB of ram: the sizes differ, so swapped mounts would fail the size
  // checks below.
  options.flashBytes = 1u << 20;
  options.ramBytes = 2u << 20;
  DeviceRoot root(options);
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_TRUE(root.runInside([] {
    struct statvfs flash, ram;
    ASSERT_EQ(statvfs("/flash", &flash), 0);
    ASSERT_EQ(statvfs("/ram", &ram), 0);
    // Total size is blocks times fragment size; widening to uint64_t first makes the product 64
    // bits wide.
    EXPECT_EQ(uint64_t{flash.f_blocks} * flash.f_frsize, 1u << 20);
    EXPECT_EQ(uint64_t{ram.f_blocks} * ram.f_frsize, 2u << 20);
    struct stat flashStat, ramStat, rwStat;
    ASSERT_EQ(stat("/flash", &flashStat), 0);
    ASSERT_EQ(stat("/ram", &ramStat), 0);
    ASSERT_EQ(stat("/rw", &rwStat), 0);
    // Different st_dev values show that the three paths are separate file systems.
    EXPECT_NE(flashStat.st_dev, ramStat.st_dev);
    EXPECT_NE(flashStat.st_dev, rwStat.st_dev);
    // A rename between them is refused, so the installer has to copy.
    int fd = open("/ram/x", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(rename("/ram/x", "/flash/x"), -1);
    EXPECT_EQ(errno, EXDEV);
    // A full flash is a real one.
    fd = open("/flash/big", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // 32 writes of 64 KiB make 2 MiB, twice the 1 MiB flash, so some write must fail; the loop
    // stops at the first -1, leaving errno from that write.
    std::string chunk(64 << 10, 'x');
    ssize_t written = 0;
    for (int i = 0; i < 32 && written >= 0; ++i) {
      written = write(fd, chunk.data(), chunk.size());
    }
    EXPECT_EQ(written, -1);
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
  }));
}

TEST_F(DeviceRootTest, SystemDirectoriesAreReadOnlyInside) {
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_TRUE(root.runInside([] {
    // Both paths sit in bound system directories, so creating a file there must fail with EROFS.
    for (const char* path : {"/usr/harness-probe", "/.bin/harness-probe"}) {
      EXPECT_EQ(open(path, O_WRONLY | O_CREAT, 0644), -1) << path;
      EXPECT_EQ(errno, EROFS) << path;
    }
    // The read-only binds must still let the installer run and leave /flash writable.
    EXPECT_EQ(access(DeviceRoot::installerPath().c_str(), X_OK), 0);
    EXPECT_EQ(access("/flash", W_OK), 0);
  }));
}

TEST_F(DeviceRootTest, RemovesEverythingItMade) {
  std::string path;
  {
    DeviceRoot root;
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_TRUE(root.writeFile("/flash/f", "x"));
    ASSERT_TRUE(root.writeFile("/rw/g", "y"));
    // The path is copied out before the root's destructor runs at the end of this block.
    path = root.path();
  }
  // The destructor removed the whole root directory, files written into /flash and /rw included.
  EXPECT_FALSE(fileExists(path));
  // The host's system directories were bound in, never taken apart.
  EXPECT_TRUE(fileExists("/usr/bin"));
}

TEST_F(DeviceRootTest, RunInsideReportsAFailedBody) {
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  // An empty body passes; the gtest failure and the nonzero exit both turn into false. Because
  // _exit(3) would end the test process itself if the body ran there, the body runs in a separate
  // process.
  EXPECT_TRUE(root.runInside([] {}));
  // The failure below is made on purpose and is not this test's.
  EXPECT_FALSE(root.runInside([] { ADD_FAILURE() << "(expected failure)"; }));
  EXPECT_FALSE(root.runInside([] { _exit(3); }));
}

TEST_F(DeviceRootTest, InstallerThatIgnoresLargeInputDoesNotHangOrKill) {
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  // The installer prints usage and exits without reading; feeding the rest
  // must neither block nor raise SIGPIPE in the test process.
  DeviceRoot::Result result =
      root.runInstaller({"--bogus"}, std::string(8 << 20, 'x'));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usageLine());
}

TEST_F(DeviceRootTest, InstallerSeesOnlyTheGivenEnvironment) {
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  // Set in the test process only: had it leaked into the installer's environment, the
  // emulated-board short cut would print nothing instead of the usage line.
  setenv("board", "qemu_p9", 1);
  DeviceRoot::Result result = root.runInstaller({"--bogus"});
  unsetenv("board");
  EXPECT_EQ(result.out, usageLine());
}

struct SnapshotCase {
  const char* name;
  void (*change)(const DeviceRoot& root);
  // expected is compared only against the start of the diff, so one case need not spell out the
  // whole diff.
  const char* expected;  // the start of the diff, "" for none
};

TEST_F(DeviceRootTest, SnapshotDiffSeesEveryKindOfChange) {
  // Every case starts from file "abc", dir/inner and link pointing to "target", in a fresh root.
  const SnapshotCase cases[] = {
      {"nothing", [](const DeviceRoot&) {}, ""},
      {"same size, other content",
       [](const DeviceRoot& r) { r.writeFile("/flash/file", "abd"); },
       "changed file: "},
      {"permission bits",
       [](const DeviceRoot& r) { chmod(r.at("/flash/file").c_str(), 0600); },
       "changed file: "},
      {"link target",
       [](const DeviceRoot& r) {
         unlink(r.at("/flash/link").c_str());
         symlink("elsewhere", r.at("/flash/link").c_str());
       },
       "changed link: "},
      {"added", [](const DeviceRoot& r) { r.writeFile("/flash/new", ""); },
       "added new: "},
      {"removed", [](const DeviceRoot& r) { r.remove("/flash/dir"); },
       "removed dir: "},
      {"ignored path and what is below it",
       [](const DeviceRoot& r) {
         r.writeFile("/flash/postlog", "log");
         // The nested file shares the ignored name yet must still be reported.
         r.writeFile("/flash/dir/postlog", "not ignored");
       },
       "added dir/postlog: "},
      {"ignored name is no prefix of others",
       [](const DeviceRoot& r) { r.writeFile("/flash/postlog2", ""); },
       "added postlog2: "},
  };
  for (const SnapshotCase& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRoot root;
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_TRUE(root.writeFile("/flash/file", "abc"));
    ASSERT_TRUE(root.writeFile("/flash/dir/inner", "x"));
    ASSERT_EQ(symlink("target", root.at("/flash/link").c_str()), 0);
    TreeSnapshot before = TreeSnapshot::take(root.at("/flash"));
    c.change(root);
    std::string diff =
        before.diff(TreeSnapshot::take(root.at("/flash")), {"postlog"});
    // An empty expected text demands no diff at all; otherwise only the diff's beginning is
    // checked.
    if (*c.expected == '\0') {
      EXPECT_EQ(diff, "");
    } else {
      EXPECT_EQ(diff.compare(0, strlen(c.expected), c.expected), 0) << diff;
    }
  }
}

}  // namespace
