/*
 * Checks copyFile, Spinner and uptimeTicks. copyFile must reproduce content and permission bits
 * exactly, and when it fails on a missing source, a directory source or a full disk it must leave
 * the old destination, and the directory holding it, as they were. The Spinner tests feed tick
 * counts and compare the text each call returns, including a tick counter that wraps past its top.
 */
#include "staging/file_copy.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/times.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_root.h"
#include "support/test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Content that differs from block to block, so a chunk copied twice or
// skipped shows.
std::string patterned(size_t size) {
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Bytes follow i*7, shifted by one more for each 16384-byte block: byte 0 is 0 and byte 16384
    // is (114688 + 1) & 0xff = 1, so a block copied to the wrong offset no longer matches.
    content[i] = static_cast<char>((i * 7 + i / 16384) & 0xff);
  }
  return content;
}

mode_t modeOf(const std::string& path) {
  struct stat st;
  // Only the permission and special bits are kept; 0 stands for a path that cannot be stat'ed.
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(CopyFileTest, CopiesContentAndPermissionBits) {
  ScratchDir scratch;
  struct Case {
    size_t size;
    mode_t mode;
  };
  // Sizes around the copy chunk; modes whose bits a umask would strip.
  const Case cases[] = {
      {0, 0644},      {1, 0600},       {16384, 0755},
      {16385, 04755}, {100000, 02711}, {40000, 01777},
  };
  // Under umask 022 a file created with 01777 would get 01755, so the exact mode check shows
  // whether copyFile sets the bits itself; the old mask is put back after the loop.
  const mode_t oldMask = umask(022);
  for (const Case& c : cases) {
    const std::string source = scratch.at("src/file");
    const std::string destination = scratch.at("dst/file");
    const std::string content = patterned(c.size);
    ASSERT_TRUE(writeFile(source, content));
    ASSERT_EQ(0, chmod(source.c_str(), c.mode));
    // This content is longer than the 0- and 1-byte sources, so old bytes left at the end would
    // show if the destination were not replaced whole.
    ASSERT_TRUE(writeFile(destination, "previous, longer content than some"));

    EXPECT_TRUE(copyFile(source, destination, false).ok()) << c.size;
    EXPECT_EQ(content, readFile(destination)) << c.size;
    EXPECT_EQ(c.mode, modeOf(destination)) << c.size;
    EXPECT_EQ(content, readFile(source)) << c.size;
    // dst holding only file means no temporary file was left beside it.
    EXPECT_EQ(std::vector<std::string>{"file"}, namesIn(scratch.at("dst")));
  }
  umask(oldMask);
}

TEST(CopyFileTest, AFailedCopyLeavesTheDestinationAlone) {
  ScratchDir scratch;
  const std::string destination = scratch.at("dst/file");
  ASSERT_TRUE(writeFile(destination, "good"));
  ASSERT_TRUE(writeFile(scratch.at("dir/x"), "x"));
  struct Case {
    std::string source;
    int error;
  };
  // A missing source must give ENOENT and a directory source EISDIR; either way nothing is printed
  // and the destination keeps "good".
  const Case cases[] = {
      {scratch.at("missing"), ENOENT},
      {scratch.at("dir"), EISDIR},
  };
  for (const Case& c : cases) {
    CaptureStderr();
    const FileStatus status = copyFile(c.source, destination, false);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(c.error, status.errorNumber());
    EXPECT_EQ("", GetCapturedStderr());
    EXPECT_EQ("good", readFile(destination));
    EXPECT_EQ(std::vector<std::string>{"file"}, namesIn(scratch.at("dst")));
  }
}

TEST(CopyFileTest, AFullDiskLeavesTheDestinationAlone) {
  DeviceRoot::Options options;
  // 256 KiB of flash against a 1 MiB source, so the copy has to run out of room.
  options.flashBytes = 256 << 10;
  DeviceRoot root(options);
  if (!root.ok()) {
    GTEST_SKIP() << root.error();
  }
  const std::string content = patterned(1 << 20);
  ASSERT_TRUE(root.writeFile("/ram/tmpAAAAAA", content, 0755));
  ASSERT_TRUE(root.writeFile("/flash/bin/tool", "good", 0700));

  EXPECT_EQ(ENOSPC, copyFile(root.at("/ram/tmpAAAAAA"),
                             root.at("/flash/bin/tool"), false)
                        .errorNumber());
  // The old content, mode 0700 and a lone tool entry show the destination was untouched and
  // nothing partial remains.
  EXPECT_EQ("good", root.readFile("/flash/bin/tool"));
  EXPECT_EQ(0700u, modeOf(root.at("/flash/bin/tool")));
  EXPECT_EQ(std::vector<std::string>{"tool"}, namesIn(root.at("/flash/bin")));
  EXPECT_EQ(content, root.readFile("/ram/tmpAAAAAA"));
}

TEST(SpinnerTest, StepsEveryTwentyTicksAndCatchesUp) {
  struct Step {
    uint32_t now;
    const char* printed;
  };
  // A character is drawn only once more than twenty ticks have passed: 1020 is exactly twenty
  // after 1000 and prints nothing, while 1021 prints. Each call adds at most one character, so
  // repeated calls at 1100 keep stepping until the backlog is spent.
  const Step steps[] = {
      {1000, "|"},                    // first drawing: no backspace
      {1010, ""},     {1020, ""},     // twenty ticks are not enough
      {1021, "\b/"},                  // now drawn at 1020
      {1040, ""},     {1100, "\b-"},  // a long pause: one step per chunk...
      {1100, "\b\\"}, {1100, "\b|"},  // ...wrapping round the four characters
      {1100, ""},                     // caught up at 1100
      {1121, "\b/"},
  };
  Spinner spinner;
  for (const Step& step : steps) {
    EXPECT_EQ(step.printed, spinner.advance(step.now)) << step.now;
  }
}

TEST(SpinnerTest, TickDifferencesWrapAround) {
  Spinner spinner;
  // From 0xfffffff0 to 0x4 is 16 + 4 = 20 ticks through the wrap, so nothing is drawn; 0x5 is 21
  // ticks on and draws.
  EXPECT_EQ("|", spinner.advance(0xfffffff0u));
  EXPECT_EQ("", spinner.advance(0x4u));  // twenty ticks later
  EXPECT_EQ("\b/", spinner.advance(0x5u));
}

TEST(UptimeTicksTest, IsTheTickCountPlusThirtyThousand) {
  // Sampling times() before and after brackets the result: ticks minus before being at least
  // 30000, and ticks minus after at most 30000, both hold only if the offset is 30000, give or
  // take ticks that pass between the calls.
  const uint32_t before = static_cast<uint32_t>(times(nullptr));
  const uint32_t ticks = uptimeTicks();
  const uint32_t after = static_cast<uint32_t>(times(nullptr));
  EXPECT_LE(30000u, ticks - before);
  EXPECT_GE(30000u, ticks - after);
}

}  // namespace
