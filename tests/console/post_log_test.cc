// The post-install log "/flash/postlog": taking the old log over into the
// run's messages, and writing the messages out (replacing the file whole
// after a take-over, appending otherwise, leaving the file alone when there
// is nothing to say).
// Runs inside a device root.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/post_log.h"
#include "support/device_root.h"
#include "support/device_root_test.h"

namespace {

const char kLog[] = "/flash/postlog";
const std::string kBlank(4096, '\0');

class PostLogTest : public DeviceRootTest {};

using Lines = std::vector<std::string>;

TEST_F(PostLogTest, TakeOverAndRewrite) {
  struct Case {
    const char* what;
    bool exists;
    std::string content;
    Lines taken;  // old lines that join the messages
  };
  const std::vector<Case> cases = {
      {"no log", false, "", {}},
      {"empty log", true, "", {}},
      {"two lines", true, "a\nWARNING: b\n", {"a", "WARNING: b"}},
      {"last line without newline", true, "a\nb", {"a"}},
      {"only a cut-off line", true, "abc", {}},
      {"empty line kept", true, "a\n\nb\n", {"a", "", "b"}},
      {"zeros of an older, interrupted take-over", true, kBlank, {}},
      {"blank and a line", true, kBlank + "x\n", {kBlank + "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove(kLog);
    if (c.exists) {
      ASSERT_TRUE(root.writeFile(kLog, c.content));
    }
    EXPECT_TRUE(root.runInside([&] {
      Console console;
      console.messages = {"before"};
      PostLog log;
      log.takeOver(console);
      EXPECT_TRUE(log.takenOver());
      Lines expected = {"before"};
      expected.insert(expected.end(), c.taken.begin(), c.taken.end());
      EXPECT_EQ(expected, console.messages);
      // Until the final write replaces it whole, the old log stays: a run
      // that dies half way loses nothing of it.
      std::ifstream in(kLog, std::ios::binary);
      std::string kept((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
      EXPECT_EQ(c.exists, in.is_open());
      EXPECT_TRUE(kept == c.content) << kept.size() << " bytes";
      console.messages.push_back("after");
      log.write(console);
    }));
    std::string expected = "before\n";
    for (const std::string& line : c.taken) expected += line + "\n";
    EXPECT_EQ(expected + "after\n", root.readFile(kLog));
  }
}

// After a take-over the file is rewritten even with nothing to say.
TEST_F(PostLogTest, TakeOverWithoutMessagesEmptiesTheLog) {
  ASSERT_TRUE(root.writeFile(kLog, "a\nb"));
  EXPECT_TRUE(root.runInside([&] {
    Console console;
    PostLog log;
    log.takeOver(console);
    console.messages.clear();
    log.write(console);
  }));
  EXPECT_TRUE(root.exists(kLog));
  EXPECT_EQ("", root.readFile(kLog));
}

// With no room for a second copy the log is rewritten in place: the
// messages matter more than surviving a power cut in that instant.
TEST(PostLogFullFlashTest, RewrittenInPlace) {
  DeviceRoot::Options options;
  options.flashBytes = 256u << 10;
  DeviceRoot root(options);
  if (!root.ok()) GTEST_SKIP() << root.error();
  const std::string old(8192, 'o');
  ASSERT_TRUE(root.writeFile(kLog, old + "\n"));
  std::string filler(4096, 'f');
  for (int i = 0; root.writeFile("/flash/fill" + std::to_string(i), filler);)
    ++i;
  EXPECT_TRUE(root.runInside([&] {
    Console console;
    PostLog log;
    log.takeOver(console);
    console.messages.push_back("new");
    log.write(console);
  }));
  EXPECT_EQ(old + "\nnew\n", root.readFile(kLog));
  EXPECT_FALSE(root.exists("/flash/.staging"));
}

TEST_F(PostLogTest, AppendWithoutTakeOver) {
  struct Case {
    const char* what;
    bool exists;
    Lines messages;
    bool fileAfter;
    std::string contentAfter;
  };
  const std::vector<Case> cases = {
      {"messages appended",
       true,
       {"x", "", "ERROR: y"},
       true,
       "old\nx\n\nERROR: y\n"},
      {"log created", false, {"x"}, true, "x\n"},
      {"no messages, no log", false, {}, false, ""},
      {"no messages, log untouched", true, {}, true, "old\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove(kLog);
    struct stat before = {};
    if (c.exists) {
      ASSERT_TRUE(root.writeFile(kLog, "old\n"));
      // An old modification time shows whether the file was opened for
      // writing.
      struct timespec times[2] = {{1000, 0}, {1000, 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, root.at(kLog).c_str(), times, 0));
      ASSERT_EQ(0, stat(root.at(kLog).c_str(), &before));
    }
    EXPECT_TRUE(root.runInside([&] {
      Console console;
      console.messages = c.messages;
      PostLog log;
      log.write(console);
    }));
    EXPECT_EQ(c.fileAfter, root.exists(kLog));
    EXPECT_EQ(c.contentAfter, root.readFile(kLog));
    if (c.exists && c.messages.empty()) {
      struct stat after = {};
      ASSERT_EQ(0, stat(root.at(kLog).c_str(), &after));
      EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    }
  }
}

}  // namespace
