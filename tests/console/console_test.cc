/*
 * Tests the console's printed output and recorded messages by capturing standard output around
 * each call. The fixture holds one Console per test, and looping cases reuse it, so each case
 * first sets the status line with showStatus, whose own output is thrown away. The test then
 * checks both the bytes written and the statusLine and messages fields. ProgressTest reads the bar
 * back from statusLine rather than from the output.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// kHide and kShow bracket every redraw of the status line in the expected output below.
const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
// A warning writes this full-width blank, 79 spaces whatever the status length, before its line;
// an error or info erases only the status line's own length.
const std::string kClear = "\r" + std::string(79, ' ') + "\r";

// Every test starts with a console that has shown nothing.
class ConsoleTest : public testing::Test {
 protected:
  Console& console() { return console_; }

  // Shows text as the status line without recording what it wrote.
  void showStatus(const std::string& text) {
    // The captured text is fetched and dropped because every CaptureStdout must be ended before
    // the test starts its own capture.
    testing::internal::CaptureStdout();
    setStatusLine(console_, text);
    testing::internal::GetCapturedStdout();
  }

  Console console_;
};

TEST_F(ConsoleTest, MessagesArePrintedAndRecordedWithPrefix) {
  testing::internal::CaptureStdout();
  printInfo(console(), "installed %s", "foo-1.2");
  printWarning(console(), "could not open repo");
  printError(console(), "can not install %s: it conflicts with %s", "a", "b");
  EXPECT_EQ(
      "installed foo-1.2\n"
      "WARNING: could not open repo\n"
      "ERROR: can not install a: it conflicts with b\n",
      testing::internal::GetCapturedStdout());
  // Recorded messages keep the "WARNING: " or "ERROR: " prefix but drop the newline; info gets no
  // prefix.
  EXPECT_EQ((std::vector<std::string>{
                "installed foo-1.2", "WARNING: could not open repo",
                "ERROR: can not install a: it conflicts with b"}),
            console().messages);
}

TEST_F(ConsoleTest, FormattedTextIsCutAt255BytesNotCountingPrefix) {
  const std::string longText(300, 'x');
  testing::internal::CaptureStdout();
  printWarning(console(), "%s", longText.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  // The cut applies to the formatted text before the prefix is added, so the line is 9 + 255 = 264
  // bytes.
  const std::string expected = "WARNING: " + std::string(255, 'x');
  EXPECT_EQ(expected + "\n", out);
  ASSERT_EQ(1u, console().messages.size());
  EXPECT_EQ(expected, console().messages[0]);
}

TEST_F(ConsoleTest, WarningKeepsTheStatusLine) {
  showStatus("installing foo");
  testing::internal::CaptureStdout();
  printWarning(console(), "omitting package %s: it is already installed",
               "foo");
  // The status text is redrawn after the warning with neither carriage return nor newline, and
  // statusLine is unchanged.
  EXPECT_EQ(kClear +
                "WARNING: omitting package foo: it is already installed\n"
                "installing foo",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("installing foo", console().statusLine);
}

TEST_F(ConsoleTest, ErrorAndInfoEraseTheStatusLineForGood) {
  const struct {
    bool error;
    const char* line;
  } cases[] = {{true, "ERROR: broken"}, {false, "broken"}};
  for (const auto& c : cases) {
    showStatus("installing foo");
    testing::internal::CaptureStdout();
    if (c.error) {
      printError(console(), "broken");
    } else {
      printInfo(console(), "broken");
    }
    // "installing foo" is 14 characters, hence 14 spaces; the status line is not redrawn
    // afterwards.
    EXPECT_EQ(
        kHide + "\r" + std::string(14, ' ') + "\r" + kShow + c.line + "\n",
        testing::internal::GetCapturedStdout());
    EXPECT_TRUE(console().statusLine.empty());
  }
}

TEST_F(ConsoleTest, StatusLine) {
  const struct {
    const char* what;
    std::string before;
    std::string text;
    std::string output;
  } cases[] = {
      {"first line", "", "enabling foo...",
       kHide + "\renabling foo...\r" + kShow},
      {"unchanged text writes nothing", "enabling foo...", "enabling foo...",
       ""},
      {"shorter text is padded", "uninstalling foobar...", "enabling x...",
       kHide + "\renabling x..." + std::string(9, ' ') + "\r" + kShow},
      {"longer text needs no padding", "a", "abc", kHide + "\rabc\r" + kShow},
      {"empty text erases", "abc", "", kHide + "\r   \r" + kShow},
      {"nothing shown, nothing to erase", "", "", ""},
  };
  for (const auto& c : cases) {
    showStatus(c.before);
    testing::internal::CaptureStdout();
    setStatusLine(console(), c.text);
    EXPECT_EQ(c.output, testing::internal::GetCapturedStdout()) << c.what;
    EXPECT_EQ(c.text, console().statusLine) << c.what;
  }
}

TEST_F(ConsoleTest, QuietModeWritesAndRecordsNothing) {
  console().messages.push_back("from the last log");
  console().quiet = true;
  testing::internal::CaptureStdout();
  setStatusLine(console(), "enabling foo...");
  showProgress(console(), "installing foo", 1, 2);
  printInfo(console(), "installed %s", "foo");
  printWarning(console(), "could not open repo");
  printError(console(), "not enough space for upgrade");
  reportWriteFailure(console(), "foo", "meta/version", ENOSPC);
  reportBrokenPackage(console(), "foo");
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(console().statusLine.empty());
  // Quiet mode also leaves the message recorded before it in place, and statusLine stays empty
  // despite setStatusLine.
  EXPECT_EQ(std::vector<std::string>{"from the last log"}, console().messages);
}

TEST_F(ConsoleTest, FailureReports) {
  const struct {
    int error;
    std::string message;
  } cases[] = {
      {ENOSPC, "ERROR: installation of foo-1.2 failed: disk is too small"},
      {EIO, "ERROR: installation of foo-1.2 failed: disk error"},
      {EACCES,
       std::string("ERROR: installation of foo-1.2 failed: could not create "
                   "meta/deps: ") +
           strerror(EACCES)},
  };
  for (const auto& c : cases) {
    // Cleared each round so that each case sees only its own line. ENOSPC and EIO get fixed
    // wording, while any other error names the file and strerror's text.
    console().messages.clear();
    testing::internal::CaptureStdout();
    // The error number is the one given, whatever errno says by now.
    errno = c.error == ENOSPC ? EIO : ENOSPC;
    reportWriteFailure(console(), "foo-1.2", "meta/deps", c.error);
    EXPECT_EQ(c.message + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::vector<std::string>{c.message}, console().messages);
  }
  testing::internal::CaptureStdout();
  reportBrokenPackage(console(), "foo-1.2");
  EXPECT_EQ("ERROR: installation of foo-1.2 failed: broken package\n",
            testing::internal::GetCapturedStdout());
}

// The progress bar for a label at position of total.
class ProgressTest : public ConsoleTest {
 protected:
  std::string progress(const std::string& label, uint64_t position,
                       uint64_t total) {
    testing::internal::CaptureStdout();
    showProgress(console(), label, position, total);
    testing::internal::GetCapturedStdout();
    return console().statusLine;
  }
};

TEST_F(ProgressTest, BarFollowsThePosition) {
  const std::string prefix = "installing foo-1.2 [";
  // The bar width is 76 minus the label length minus 2 for " [", which is 56 here, and the line
  // ends with "]" at 77 characters. Marks are position × 56 / total rounded down, so 999 gives 55.
  // They are capped at 56 when the position passes the total or the total is 0. 0xFFFFFFFE × 56
  // exceeds 32 bits.
  ASSERT_EQ(20u, prefix.size());
  const struct {
    uint64_t position;
    uint64_t total;
    size_t filled;
  } cases[] = {
      {0, 1000, 0},
      {500, 1000, 28},
      {999, 1000, 55},
      {1000, 1000, 56},
      {1001, 1000, 56},  // a header that understates the size
      {0xFFFFFFFF, 1000, 56},
      {0, 0, 56},                    // no size at all
      {0xFFFFFFFE, 0xFFFFFFFF, 55},  // the product needs 64 bits
  };
  for (const auto& c : cases) {
    const std::string expected = prefix + std::string(c.filled, '#') +
                                 std::string(56 - c.filled, ' ') + "]";
    EXPECT_EQ(expected, progress("installing foo-1.2", c.position, c.total))
        << c.position << " of " << c.total;
    EXPECT_EQ(77u, console().statusLine.size());
  }
}

TEST_F(ProgressTest, OverlongLabelLeavesNoBar) {
  const std::string label = "installing " + std::string(80, 'n');
  EXPECT_EQ(label + " []", progress(label, 0, 100));
  EXPECT_EQ(label + " []", progress(label, 200, 100));
  // Exactly filling the line: width 0.
  const std::string exact = "installing " + std::string(76 - 11 - 2, 'e');
  EXPECT_EQ(exact + " []", progress(exact, 5, 10));
}

TEST_F(ProgressTest, RedrawsOnlyWhenTheBarChanges) {
  progress("installing foo-1.2", 500, 1000);
  testing::internal::CaptureStdout();
  showProgress(console(), "installing foo-1.2", 501, 1000);  // still 28 marks
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  // 520 × 56 / 1000 = 29.12, one mark more than the 28 of positions 500 and 501, so only this call
  // redraws.
  showProgress(console(), "installing foo-1.2", 520, 1000);  // 29 marks
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

}  // namespace
