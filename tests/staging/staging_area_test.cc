#include "staging/staging_area.h"

#include <errno.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "staging/file_descriptor.h"
#include "staging/paths.h"
#include "support/device_root.h"

namespace {

TEST(IsStagingTempFileTest, MatchesOnlyMkstempNames) {
  struct Case {
    const char* path;
    bool temp;
  };
  const Case cases[] = {
      {"/ram/tmpAb3xY9", true},
      {"/flash/var/pdb/pkg/tmp000000", true},
      {"tmpZZZZZZ", true},
      {"/ram/tmpAb3xY", false},    // five characters
      {"/ram/tmpAb3xY90", false},  // seven
      {"/ram/tmpAb3-Y9", false},
      {"/ram/tmpAb3.Y9", false},
      {"/ram/TMPAb3xY9", false},
      {"/ram/xtmpAb3xY9", false},
      {"/ram/tmpAb3xY9/", false},
      {"/tmpAb3xY9/file", false},
      {"/rw/pckg/.download/tmpab.orp", false},
      {"/flash/var/pckg/tmp.zmb", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.temp, isStagingTempFile(c.path)) << c.path;
  }
}

uint64_t freeBytes(const std::string& path) {
  struct statfs fs;
  if (statfs(path.c_str(), &fs) != 0) return 0;
  return static_cast<uint64_t>(fs.f_bfree) * fs.f_bsize;
}

int64_t freeBlocks(const std::string& path) {
  struct statfs fs;
  if (statfs(path.c_str(), &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bfree);
}

// Fills the file system of the host path dir until exactly `blocks` blocks
// are free (measured, since a tmpfs keeps some for itself).
bool leaveFreeBlocks(const std::string& dir, int64_t blocks) {
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return false;
  int64_t excess = static_cast<int64_t>(fs.f_bfree) - blocks;
  if (excess < 0) return false;
  std::string filler = dir + "/filler";
  for (int i = 0; access(filler.c_str(), F_OK) == 0; ++i) {
    filler = dir + "/filler" + std::to_string(i);
  }
  FILE* out = fopen(filler.c_str(), "w");
  if (out == nullptr) return false;
  std::string block(fs.f_bsize, 'f');
  for (int64_t i = 0; i < excess; ++i)
    fwrite(block.data(), 1, block.size(), out);
  bool ok = fclose(out) == 0;
  return ok && freeBlocks(dir) == blocks;
}

class StagingAreaTest : public testing::Test {
 protected:
  void useRoot(const DeviceRoot::Options& options) {
    root_.reset(new DeviceRoot(options));
  }
  void SetUp() override { useRoot(DeviceRoot::Options()); }
  std::unique_ptr<DeviceRoot> root_;
};

// What a staging call left behind, checked inside the device root.
void expectStagedIn(const Manifest& manifest, const std::string& target,
                    const std::string& dir) {
  auto found = manifest.entries().find(target);
  ASSERT_NE(manifest.entries().end(), found) << target;
  EXPECT_EQ(ManifestOp::StagedMove, found->second.kind) << target;
  const std::string& temp = found->second.argument;
  EXPECT_EQ(dir, parentDir(temp)) << target;
  EXPECT_TRUE(isStagingTempFile(temp)) << temp;
  EXPECT_EQ(0, access(temp.c_str(), F_OK)) << temp;
}

TEST_F(StagingAreaTest, ChoosesTheStagingDirectoryOrTheRamDisk) {
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  const std::string longDir =
      "/flash/" + std::string(120, 'd') + "/" + std::string(100, 'e');
  ASSERT_TRUE(root_->makeDir("/flash/var/pdb/pkg"));
  ASSERT_TRUE(root_->makeDir(longDir));
  EXPECT_TRUE(root_->runInside([&] {
    const uint64_t room = freeBytes("/flash");
    ASSERT_GT(room, 65536u + 4096u);
    struct Case {
      std::string target;
      uint32_t expectedSize;
      std::string dir;
    };
    // Never beside the target: a repository directory would show a staged
    // file as a package, and no start-up would find it after a power cut.
    const Case cases[] = {
        {"/flash/var/pdb/pkg/files", 4096, "/flash/.staging"},
        // Missing directories: the space of the nearest existing one counts.
        {"/flash/var/pdb/new/sub/version", 32, "/flash/.staging"},
        {longDir + "/file", 10, "/flash/.staging"},
        // Nothing expected: no test at all, straight to the RAM disk.
        {"/flash/var/pdb/pkg/enabled", 0, "/ram"},
        // More than the free space less the reserve is refused...
        {"/flash/var/a", static_cast<uint32_t>(room - 65536), "/ram"},
        // ...and one byte less is taken.
        {"/flash/var/b", static_cast<uint32_t>(room - 65537),
         "/flash/.staging"},
    };
    for (const Case& c : cases) {
      Manifest manifest;
      std::ofstream out;
      ASSERT_TRUE(stageFile(manifest, c.target, c.expectedSize, 0, &out).ok())
          << c.target;
      ASSERT_TRUE(out.is_open()) << c.target;
      EXPECT_EQ(1u, manifest.size());
      expectStagedIn(manifest, c.target, c.dir);
      cancelManifest(manifest);
      // The staging directory goes with its last file.
      EXPECT_NE(0, access("/flash/.staging", F_OK)) << c.target;
    }

    // A file where a directory above the target must go: nothing staged,
    // and the status says why.
    ASSERT_EQ(0, mkdir("/flash/bin", 0755));
    FILE* file = fopen("/flash/bin/tool", "w");
    ASSERT_NE(nullptr, file);
    fclose(file);
    Manifest manifest;
    std::ofstream out;
    const FileStatus status =
        stageFile(manifest, "/flash/bin/tool/x", 10, 0, &out);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(ENOTDIR, status.errorNumber());
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(
        ENOTDIR,
        stageText(manifest, "/flash/bin/tool/y", 10, "text").errorNumber());
    EXPECT_TRUE(manifest.empty());
  }));
}

TEST_F(StagingAreaTest, StreamModeAndRestaging) {
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  EXPECT_TRUE(root_->runInside([] {
    struct Case {
      uint32_t mode;
      mode_t bits;
    };
    // A read-only mode must not keep the content out; file-type bits in the
    // mode are not permission bits.
    const Case cases[] = {
        {0, 0600},
        {0755, 0755},
        {0444, 0444},
        {0104755, 04755},
    };
    for (const Case& c : cases) {
      Manifest manifest;
      std::ofstream out;
      stageFile(manifest, "/flash/bin/x", 100, c.mode, &out);
      out << "content";
      out.close();
      ASSERT_FALSE(out.fail()) << c.mode;
      const std::string temp = manifest.entries().at("/flash/bin/x").argument;
      struct stat st;
      ASSERT_EQ(0, stat(temp.c_str(), &st));
      EXPECT_EQ(c.bits, st.st_mode & 07777) << c.mode;
      EXPECT_EQ(7, st.st_size) << c.mode;
      cancelManifest(manifest);
    }

    Manifest manifest;
    std::ofstream out;
    stageFile(manifest, "/flash/x", 0, 0, &out);
    const std::string first = manifest.entries().at("/flash/x").argument;
    stageFile(manifest, "/flash/x", 0, 0, &out);
    const std::string second = manifest.entries().at("/flash/x").argument;
    EXPECT_NE(first, second);
    EXPECT_NE(0, access(first.c_str(), F_OK));
    EXPECT_EQ(0, access(second.c_str(), F_OK));
    cancelManifest(manifest);
  }));
}

// A text is staged whole, in a file as private as stageFile makes it.
TEST_F(StagingAreaTest, TextIsStagedWhole) {
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  EXPECT_TRUE(root_->runInside([] {
    const std::string text = std::string(20000, 'f') + "\n";
    Manifest manifest;
    ASSERT_TRUE(stageText(manifest, "/flash/var/pdb/p/files", 4096, text).ok());
    const std::string temp =
        manifest.entries().at("/flash/var/pdb/p/files").argument;
    expectStagedIn(manifest, "/flash/var/pdb/p/files", "/flash/.staging");
    struct stat st;
    ASSERT_EQ(0, stat(temp.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    FILE* in = fopen(temp.c_str(), "rb");
    ASSERT_NE(nullptr, in);
    std::string written(text.size() + 1, '\0');
    written.resize(fread(&written[0], 1, written.size(), in));
    fclose(in);
    EXPECT_TRUE(written == text) << written.size() << " bytes";
    cancelManifest(manifest);
  }));
}

TEST_F(StagingAreaTest, NearlyFullTargetGoesToRam) {
  DeviceRoot::Options options;
  options.flashBytes = 1 << 20;
  useRoot(options);
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  ASSERT_TRUE(root_->makeDir("/flash/var"));
  ASSERT_TRUE(leaveFreeBlocks(root_->at("/flash"), 16));  // 64 KiB
  EXPECT_TRUE(root_->runInside([] {
    Manifest manifest;
    stageText(manifest, "/flash/var/x", 1, "");
    expectStagedIn(manifest, "/flash/var/x", "/ram");
  }));
}

TEST_F(StagingAreaTest, MoreThanFourGibibytesFreeIsRoom) {
  DeviceRoot::Options options;
  // Free bytes that a 32-bit product would see as 32768.
  options.flashBytes = (uint64_t{1} << 32) + (256 << 10);
  useRoot(options);
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  ASSERT_TRUE(leaveFreeBlocks(root_->at("/flash"), (1 << 20) + 8));
  EXPECT_TRUE(root_->runInside([] {
    Manifest manifest;
    stageText(manifest, "/flash/x", 1000, "");
    expectStagedIn(manifest, "/flash/x", "/flash/.staging");
  }));
}

// A file system mounted below "/flash" stages at its own top, so that the
// commit stays a rename; "/flash/.staging" holds a link that lets the
// start-up sweep find that directory.
TEST_F(StagingAreaTest, AnotherFileSystemStagesAtItsTop) {
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  const std::string boot = root_->at("/flash/boot");
  ASSERT_EQ(0, mkdir(boot.c_str(), 0755));
  ASSERT_EQ(0, mount("tmpfs", boot.c_str(), "tmpfs", 0, "size=1m"));
  EXPECT_TRUE(root_->runInside([] {
    Manifest manifest;
    stageText(manifest, "/flash/boot/images/kernel", 100, "");
    stageText(manifest, "/flash/bin/tool", 100, "");
    expectStagedIn(manifest, "/flash/boot/images/kernel",
                   "/flash/boot/.staging");
    expectStagedIn(manifest, "/flash/bin/tool", "/flash/.staging");
    struct stat boot;
    ASSERT_EQ(0, stat("/flash/boot", &boot));
    char name[64];
    snprintf(name, sizeof name, "/flash/.staging/fs-%llx",
             static_cast<unsigned long long>(boot.st_dev));
    char target[256] = {};
    ASSERT_GT(readlink(name, target, sizeof target - 1), 0) << name;
    EXPECT_STREQ("/flash/boot/.staging", target);
    cancelManifest(manifest);
    EXPECT_NE(0, access("/flash/boot/.staging", F_OK));
    EXPECT_NE(0, access("/flash/.staging", F_OK));
  }));
  umount2(boot.c_str(), MNT_DETACH);
}

TEST_F(StagingAreaTest, WithoutRamUsesTmpOrFailsVisibly) {
  DeviceRoot::Options options;
  options.flashBytes = 1 << 20;
  useRoot(options);
  if (!root_->ok()) {
    GTEST_SKIP() << root_->error();
  }
  ASSERT_TRUE(leaveFreeBlocks(root_->at("/flash"), 4));
  EXPECT_TRUE(root_->runInside([] {
    ASSERT_EQ(0, umount2("/ram", MNT_DETACH));
    ASSERT_EQ(0, rmdir("/ram"));
    Manifest manifest;
    stageText(manifest, "/flash/marker", 0, "");
    expectStagedIn(manifest, "/flash/marker", "/tmp");

    // No room beside the target and no "/ram": no file, no entry, and the
    // status says why.
    std::ofstream out;
    EXPECT_EQ(
        ENOENT,
        stageFile(manifest, "/flash/big", 100000, 0644, &out).errorNumber());
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(ENOENT,
              stageText(manifest, "/flash/big", 100000, "x").errorNumber());
    EXPECT_EQ(0u, manifest.entries().count("/flash/big"));
    cancelManifest(manifest);
  }));
}

// What the space check said inside the root. kNoVerdict: the child crashed,
// failed an assertion or ended otherwise before it answered, which must not
// pass for "no room".
enum class Verdict { kRoom, kNoRoom, kNoVerdict };

std::ostream& operator<<(std::ostream& out, Verdict verdict) {
  switch (verdict) {
    case Verdict::kRoom:
      return out << "room";
    case Verdict::kNoRoom:
      return out << "no room";
    case Verdict::kNoVerdict:
      return out << "no verdict (the child failed)";
  }
  return out;
}

// Runs the check inside the root; its answer comes back through a pipe, so
// only a child that got as far as answering and then ended cleanly counts.
Verdict verdictInside(const DeviceRoot& root, const Manifest& manifest) {
  int fds[2];
  if (pipe(fds) != 0) return Verdict::kNoVerdict;
  const FileDescriptor readEnd(fds[0]);
  FileDescriptor writeEnd(fds[1]);
  const bool ended = root.runInside([&] {
    const char answer = hasEnoughSpace(manifest) ? 'y' : 'n';
    ASSERT_EQ(1, write(writeEnd.get(), &answer, 1));
  });
  writeEnd.closeNow();  // a child that wrote nothing then reads as the end
  char answer = 0;
  const ssize_t got = read(readEnd.get(), &answer, 1);
  if (!ended || got != 1) return Verdict::kNoVerdict;
  return answer == 'y' ? Verdict::kRoom : Verdict::kNoRoom;
}

TEST(SpaceVerdictTest, KeepsMoreThan32KiBFreeWhereSpaceIsUsed) {
  // One 40 KiB file (ten 4096-byte blocks) put in place, counted against
  // "/flash" and, as a plain prefix, against "/flash/boot".
  struct Case {
    const char* name;
    int64_t flashFree;
    int64_t bootFree;  // -1: no separate "/flash/boot"
    const char* source;
    const char* destination;
    bool destinationExists;
    bool expected;
  };
  const Case cases[] = {
      {"8 blocks left", 18, -1, "/ram/tmpAAAAAA", "/flash/var/new", false,
       false},
      {"9 blocks left", 19, -1, "/ram/tmpAAAAAA", "/flash/var/new", false,
       true},
      {"new dirs on flash", 18, -1, "/ram/tmpAAAAAA", "/flash/var/a/b/c", false,
       false},
      {"replaced file frees its blocks", 18, -1, "/ram/tmpAAAAAA",
       "/flash/var/new", true, true},
      {"staged beside the target", 0, -1, "/flash/var/tmpAAAAAA",
       "/flash/var/new", false, true},
      {"missing source", 0, -1, "/ram/missing", "/flash/var/new", false, true},
      {"not on flash", 0, -1, "/ram/tmpAAAAAA", "/rw/new", false, true},
      {"boot image, boot full", 200, 18, "/ram/tmpAAAAAA", "/flash/bootimage",
       false, false},
      {"boot image, boot has room", 200, 19, "/ram/tmpAAAAAA",
       "/flash/bootimage", false, true},
      {"boot image, flash full", 18, 200, "/ram/tmpAAAAAA", "/flash/bootimage",
       false, false},
      {"boot image, both have room", 19, 200, "/ram/tmpAAAAAA",
       "/flash/bootimage", false, true},
      {"no /flash/boot to count on", 200, -1, "/ram/tmpAAAAAA",
       "/flash/bootimage", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceRoot::Options options;
    options.flashBytes = 1 << 20;
    DeviceRoot root(options);
    if (!root.ok()) {
      GTEST_SKIP() << root.error();
    }
    std::string bootMount;
    if (c.bootFree >= 0) {
      bootMount = root.at("/flash/boot");
      ASSERT_EQ(0, mkdir(bootMount.c_str(), 0755));
      ASSERT_EQ(0, mount("tmpfs", bootMount.c_str(), "tmpfs", 0, "size=1m"));
    }
    ASSERT_TRUE(root.makeDir("/flash/var"));
    ASSERT_TRUE(root.makeDir("/rw"));
    if (std::string(c.source) != "/ram/missing") {
      ASSERT_TRUE(root.writeFile(c.source, std::string(40960, 'n')));
    }
    if (c.destinationExists) {
      ASSERT_TRUE(root.writeFile(c.destination, std::string(40960, 'o')));
    }
    if (c.bootFree >= 0) {
      ASSERT_TRUE(leaveFreeBlocks(bootMount, c.bootFree));
    }
    ASSERT_TRUE(leaveFreeBlocks(root.at("/flash"), c.flashFree));

    Manifest manifest;
    manifest.setEntry(c.destination, ManifestOp::Move, c.source);
    manifest.addLink("/flash/var/link", "/flash/elsewhere");
    const Verdict expected = c.expected ? Verdict::kRoom : Verdict::kNoRoom;
    EXPECT_EQ(expected, verdictInside(root, manifest));
    if (!bootMount.empty()) umount2(bootMount.c_str(), MNT_DETACH);
  }
}

TEST(SpaceVerdictTest, RemovalsAloneAlwaysPass) {
  DeviceRoot::Options options;
  options.flashBytes = 1 << 20;
  DeviceRoot root(options);
  if (!root.ok()) {
    GTEST_SKIP() << root.error();
  }
  ASSERT_TRUE(root.writeFile("/flash/var/old", std::string(8192, 'o')));
  ASSERT_TRUE(leaveFreeBlocks(root.at("/flash"), 0));
  Manifest manifest;
  manifest.setEntry("/flash/var/old", ManifestOp::Remove, "");
  manifest.setEntry("/flash/var/gone", ManifestOp::Remove, "");
  EXPECT_EQ(Verdict::kRoom, verdictInside(root, manifest));
}

TEST(SpaceVerdictTest, MoreThanFourGibibytesFreeIsCountedInFull) {
  DeviceRoot::Options options;
  options.flashBytes = (uint64_t{1} << 32) + (256 << 10);
  DeviceRoot root(options);
  if (!root.ok()) {
    GTEST_SKIP() << root.error();
  }
  ASSERT_TRUE(root.writeFile("/ram/tmpAAAAAA", std::string(40960, 'n')));
  // After the ten blocks, 4 GiB + 16 KiB remain: 16 KiB in 32 bits.
  ASSERT_TRUE(leaveFreeBlocks(root.at("/flash"), (1 << 20) + 4 + 10));
  Manifest manifest;
  manifest.addMove("/flash/new", "/ram/tmpAAAAAA");
  EXPECT_EQ(Verdict::kRoom, verdictInside(root, manifest));
}

}  // namespace
