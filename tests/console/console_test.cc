#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "repo/package.h"
#include "repo/repository.h"
#include "repo/version.h"

namespace {

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
const std::string kClear = "\r" + std::string(79, ' ') + "\r";

// The shared repository is what showProgress and the failure reports use;
// every test starts it with a clean console state and leaves it so.
class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    Repository& r = Repository::instance();
    r.statusLine.clear();
    r.messages.clear();
    r.quiet = false;
  }

  Repository& repo() { return Repository::instance(); }

  // Shows text as the status line without recording what it wrote.
  void showStatus(const std::string& text) {
    testing::internal::CaptureStdout();
    setStatusLine(repo(), text);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(ConsoleTest, MessagesArePrintedAndRecordedWithPrefix) {
  testing::internal::CaptureStdout();
  printInfo(repo(), "installed %s", "foo-1.2");
  printWarning(repo(), "could not open repo");
  printError(repo(), "can not install %s: it conflicts with %s", "a", "b");
  EXPECT_EQ(
      "installed foo-1.2\n"
      "WARNING: could not open repo\n"
      "ERROR: can not install a: it conflicts with b\n",
      testing::internal::GetCapturedStdout());
  EXPECT_EQ((std::vector<std::string>{
                "installed foo-1.2", "WARNING: could not open repo",
                "ERROR: can not install a: it conflicts with b"}),
            repo().messages);
}

TEST_F(ConsoleTest, FormattedTextIsCutAt255BytesNotCountingPrefix) {
  const std::string longText(300, 'x');
  testing::internal::CaptureStdout();
  printWarning(repo(), "%s", longText.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string expected = "WARNING: " + std::string(255, 'x');
  EXPECT_EQ(expected + "\n", out);
  ASSERT_EQ(1u, repo().messages.size());
  EXPECT_EQ(expected, repo().messages[0]);
}

TEST_F(ConsoleTest, WarningKeepsTheStatusLine) {
  showStatus("installing foo");
  testing::internal::CaptureStdout();
  printWarning(repo(), "omitting package %s: it is already installed", "foo");
  EXPECT_EQ(kClear +
                "WARNING: omitting package foo: it is already installed\n"
                "installing foo",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ("installing foo", repo().statusLine);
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
      printError(repo(), "broken");
    } else {
      printInfo(repo(), "broken");
    }
    EXPECT_EQ(kHide + "\r" + std::string(14, ' ') + "\r" + kShow + c.line +
                  "\n",
              testing::internal::GetCapturedStdout());
    EXPECT_TRUE(repo().statusLine.empty());
  }
}

TEST_F(ConsoleTest, StatusLine) {
  const struct {
    const char* what;
    std::string before;
    std::string text;
    std::string output;
  } cases[] = {
      {"first line", "", "enabling foo...", kHide + "\renabling foo...\r" + kShow},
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
    setStatusLine(repo(), c.text);
    EXPECT_EQ(c.output, testing::internal::GetCapturedStdout()) << c.what;
    EXPECT_EQ(c.text, repo().statusLine) << c.what;
  }
}

TEST_F(ConsoleTest, QuietModeWritesAndRecordsNothing) {
  repo().messages.push_back("from the last log");
  repo().quiet = true;
  InstalledPackage p("foo");
  std::istringstream empty;
  PackageReader reader(empty, false, nullptr);
  testing::internal::CaptureStdout();
  setStatusLine(repo(), "enabling foo...");
  showProgress(p, reader);
  printInfo(repo(), "installed %s", "foo");
  printWarning(repo(), "could not open repo");
  printError(repo(), "not enough space for upgrade");
  errno = ENOSPC;
  reportWriteFailure(p, "meta/version");
  reportBrokenPackage(p);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_TRUE(repo().statusLine.empty());
  EXPECT_EQ(std::vector<std::string>{"from the last log"}, repo().messages);
}

TEST_F(ConsoleTest, FailureReports) {
  InstalledPackage p("foo");
  p.version = makeVersion(1, 2, 'f', 0);
  InstalledPackage member("m");
  member.bundle.name = "bundle";
  const struct {
    const InstalledPackage* package;
    int error;
    std::string message;
  } cases[] = {
      {&p, ENOSPC, "ERROR: installation of foo-1.2 failed: disk is too small"},
      {&p, EIO, "ERROR: installation of foo-1.2 failed: disk error"},
      {&member, EACCES,
       std::string("ERROR: installation of bundle failed: could not create "
                   "meta/deps: ") +
           strerror(EACCES)},
  };
  for (const auto& c : cases) {
    repo().messages.clear();
    testing::internal::CaptureStdout();
    errno = c.error;
    reportWriteFailure(*c.package, "meta/deps");
    EXPECT_EQ(c.message + "\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(std::vector<std::string>{c.message}, repo().messages);
  }
  testing::internal::CaptureStdout();
  reportBrokenPackage(p);
  EXPECT_EQ("ERROR: installation of foo-1.2 failed: broken package\n",
            testing::internal::GetCapturedStdout());
}

// A reader over a file whose header states the total size and whose one
// part claims 4 GiB; its source agrees to every seek, so the reader can be
// placed at any position from the part's first byte on without the bytes.
class ProgressTest : public ConsoleTest {
 protected:
  class SeekAnywhere : public std::stringbuf {
   public:
    explicit SeekAnywhere(const std::string& bytes) : std::stringbuf(bytes) {}

   protected:
    pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
      return pos;
    }
  };

  // The first byte of the part's content.
  static constexpr uint32_t kFirstPosition = kFileHeaderSize + kPartHeaderSize;

  // Places the reader at position (at least kFirstPosition) of a file of
  // total bytes.
  void place(uint32_t position, uint32_t total) {
    reader_.reset();
    std::string bytes;
    encodeFileHeader(
        {kPackageMagic, total - static_cast<uint32_t>(kFileHeaderSize)},
        &bytes);
    encodePartHeader({kPartNote, 0xFFFFFFFF}, &bytes);
    source_.reset(new SeekAnywhere(bytes));
    in_.reset(new std::istream(source_.get()));
    reader_.reset(new PackageReader(*in_, false, nullptr));
    reader_->wantParts({kPartNote});
    EXPECT_EQ(kPartNote, reader_->nextPart());
    moveTo(position);
  }

  void moveTo(uint32_t position) {
    reader_->seekg(position - kFirstPosition);
    EXPECT_EQ(position, reader_->absolutePosition());
  }

  // Progress text drawn for package at position of total.
  std::string progress(const InstalledPackage& package, uint32_t position,
                       uint32_t total) {
    place(position, total);
    testing::internal::CaptureStdout();
    showProgress(package, *reader_);
    testing::internal::GetCapturedStdout();
    return repo().statusLine;
  }

  std::unique_ptr<SeekAnywhere> source_;
  std::unique_ptr<std::istream> in_;
  std::unique_ptr<PackageReader> reader_;
};

TEST_F(ProgressTest, BarFollowsThePosition) {
  InstalledPackage foo("foo");
  foo.version = makeVersion(1, 2, 'f', 0);
  const std::string prefix = "installing foo-1.2 [";
  ASSERT_EQ(20u, prefix.size());
  const struct {
    uint32_t position;
    uint32_t total;
    size_t filled;
  } cases[] = {
      {kFirstPosition, 1000, 0},
      {500, 1000, 28},
      {999, 1000, 55},
      {1000, 1000, 56},
      {1001, 1000, 56},         // a header that understates the size
      {0xFFFFFFFF, 1000, 56},
      {kFirstPosition, 0, 56},  // no size at all
      {0xFFFFFFFE, 0xFFFFFFFF, 55},  // the product needs 64 bits
  };
  for (const auto& c : cases) {
    const std::string expected = prefix + std::string(c.filled, '#') +
                                 std::string(56 - c.filled, ' ') + "]";
    EXPECT_EQ(expected, progress(foo, c.position, c.total))
        << c.position << " of " << c.total;
    EXPECT_EQ(77u, repo().statusLine.size());
  }
}

TEST_F(ProgressTest, DisabledTagAndBundleMembers) {
  InstalledPackage off("foo");
  off.version = makeVersion(1, 2, 'f', 0);
  off.disabled = true;
  EXPECT_EQ(0u, progress(off, kFirstPosition, 100)
                    .find("installing  (disabled) foo-1.2 ["));
  EXPECT_EQ(77u, repo().statusLine.size());

  InstalledPackage member("m");
  member.disabled = true;
  member.bundle.name = "bundle";
  member.bundle.minVersion = makeVersion(2, 0, 'f', 0);
  EXPECT_EQ(0u, progress(member, kFirstPosition, kFirstPosition)
                    .find("installing bundle-2.0 [#"));
  EXPECT_EQ(77u, repo().statusLine.size());
}

TEST_F(ProgressTest, OverlongNameLeavesNoBar) {
  InstalledPackage p(std::string(80, 'n'));
  const std::string expected = "installing " + fullName(p) + " []";
  EXPECT_EQ(expected, progress(p, kFirstPosition, 100));
  EXPECT_EQ(expected, progress(p, 200, 100));
  // Exactly filling the line: width 0.
  InstalledPackage exact(std::string(76 - 11 - 2 - 4, 'e'));
  EXPECT_EQ("installing " + fullName(exact) + " []",
            progress(exact, kFirstPosition, 100));
}

TEST_F(ProgressTest, RedrawsOnlyWhenTheBarChanges) {
  InstalledPackage foo("foo");
  foo.version = makeVersion(1, 2, 'f', 0);
  progress(foo, 500, 1000);
  moveTo(501);  // still 28 marks
  testing::internal::CaptureStdout();
  showProgress(foo, *reader_);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  moveTo(520);  // 29 marks
  testing::internal::CaptureStdout();
  showProgress(foo, *reader_);
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
}

}  // namespace
