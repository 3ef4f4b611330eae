// The loader's file buffer: a file that is not there must not pass for one
// that cannot be read, nor the other way round; and the package reader
// seeks over image parts and puts bytes back, across the buffer's refills.
#include <errno.h>

#include <istream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "repo/file_read_buf.h"
#include "support/test_support.h"

namespace {

TEST(FileReadBufTest, TellsMissingFromUnreadable) {
  ScratchDir scratch;
  ASSERT_TRUE(writeFile(scratch.at("plain"), "word\n"));
  ASSERT_TRUE(writeFile(scratch.at("dir/inside"), ""));
  const struct {
    const char* path;
    bool open;
    bool missing;
    bool failed;
    int error;  // after reading to the end
  } cases[] = {
      {"plain", true, false, false, 0},
      {"absent", false, true, false, ENOENT},
      // A path through a plain file names nothing.
      {"plain/below", false, true, false, ENOTDIR},
      // Opens, but no read succeeds.
      {"dir", true, false, true, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileReadBuf file(scratch.at(c.path));
    std::istream in(&file);
    std::string content((std::istreambuf_iterator<char>(in)),
                        std::istreambuf_iterator<char>());
    EXPECT_EQ(c.open, file.isOpen());
    EXPECT_EQ(c.missing, file.missing());
    EXPECT_EQ(c.failed, file.failed());
    EXPECT_EQ(c.error, file.error());
    EXPECT_EQ(c.open && !c.failed ? "word\n" : "", content);
  }
}

TEST(FileReadBufTest, SeeksAndPutsBackAcrossRefills) {
  ScratchDir scratch;
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(writeFile(scratch.at("image"), bytes));
  FileReadBuf file(scratch.at("image"));
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };

  // Ten bytes taken, the rest of the buffer not: a relative seek counts
  // from the reader's position, not the descriptor's.
  char head[10];
  ASSERT_EQ(10, file.sgetn(head, sizeof head));
  EXPECT_EQ(std::streampos(9010),
            file.pubseekoff(9000, std::ios_base::cur, std::ios_base::in));
  EXPECT_EQ(at(9010), file.sbumpc());
  EXPECT_EQ(std::streampos(9011),
            file.pubseekoff(0, std::ios_base::cur, std::ios_base::in));

  // Reads across a refill, then puts back over it.
  const std::streampos start = file.pubseekpos(8190, std::ios_base::in);
  EXPECT_EQ(std::streampos(8190), start);
  for (size_t i = 8190; i < 8190 + 8192 + 4; ++i)
    ASSERT_EQ(at(i), file.sbumpc());
  for (size_t i = 8190 + 8192 + 4; i > 8190 + 8192 - 4; --i)
    ASSERT_EQ(at(i - 1), file.sungetc());
  EXPECT_EQ(at(8190 + 8192 - 4), file.sbumpc());

  // Past the end, the data ends without an error.
  file.pubseekoff(0, std::ios_base::end, std::ios_base::in);
  EXPECT_EQ(std::char_traits<char>::eof(), file.sgetc());
  EXPECT_FALSE(file.failed());
}

}  // namespace
