#include "package/part_stream_buf.h"

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <string>
#include <vector>

#include "stream_fixtures.h"

namespace {

using stream_fixtures::CountingSource;
using stream_fixtures::sha1Of;

std::vector<uint8_t> finishedSha1(PartStreamBuf& buf) {
  buf.activeDigest->finish(buf.digestValue);
  return std::vector<uint8_t>(buf.digestValue, buf.digestValue + 20);
}

// A part stream standing at the start of a part holding `bytes`, placed
// `offset` bytes into the source.
struct PartFixture {
  PartFixture(const std::string& bytes, bool digest, bool copy,
              bool seekable = true, uint32_t offset = 0)
      : source(std::string(offset, 'x') + bytes, seekable),
        buf(&source, digest, copy ? &copied : nullptr),
        in(&buf) {
    // Stand at the part as a reader would, whether or not the source seeks.
    char skip[64];
    source.sgetn(skip, offset);
    source.taken = 0;
    buf.partStart = offset;
    buf.partLength = static_cast<uint32_t>(bytes.size());
    buf.remaining = buf.partLength;
  }
  CountingSource source;
  std::stringbuf copied;
  PartStreamBuf buf;
  std::istream in;
};

// Bytes that are put back and read again reach the digest and the copy
// target once, whichever way they are read again.
TEST(PartStreamBuf, PutBackBytesAreDigestedAndCopiedOnce) {
  struct Case {
    const char* label;
    void (*run)(std::istream& in, std::string* seen);
  };
  const Case cases[] = {
      {"unget then get",
       [](std::istream& in, std::string* seen) {
         seen->push_back(static_cast<char>(in.get()));
         seen->push_back(static_cast<char>(in.get()));
         in.unget();
         seen->pop_back();
         char rest[5];
         for (char& c : rest) c = static_cast<char>(in.get());
         seen->append(rest, 5);
       }},
      {"putback then read several",
       [](std::istream& in, std::string* seen) {
         char head[3];
         in.read(head, 3);
         in.putback(head[2]);
         in.putback(head[1]);
         seen->append(head, 1);
         char rest[5];
         in.read(rest, 5);
         seen->append(rest, static_cast<size_t>(in.gcount()));
       }},
      {"put back and read again twice",
       [](std::istream& in, std::string* seen) {
         char head[2];
         in.read(head, 2);
         in.unget();
         in.get();
         in.unget();
         seen->append(head, 1);
         char rest[5];
         in.read(rest, 5);
         seen->append(rest, static_cast<size_t>(in.gcount()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PartFixture f("abcdef", true, true);
    std::string seen;
    c.run(f.in, &seen);
    EXPECT_EQ(seen, "abcdef");
    EXPECT_EQ(f.buf.remaining, 0u);
    EXPECT_EQ(f.copied.str(), "abcdef");
    EXPECT_EQ(finishedSha1(f.buf), sha1Of("abcdef"));
  }
}

TEST(PartStreamBuf, PutBackAtPartStartFails) {
  PartFixture f("abc", true, true, true, 4);
  EXPECT_FALSE(f.in.unget());
  EXPECT_EQ(f.buf.remaining, 3u);
  EXPECT_EQ(f.buf.putbackCount, 0u);
}

TEST(PartStreamBuf, ReadsStopAtThePartEnd) {
  PartFixture f("abcd", false, false);
  f.source.str("abcdEFGH");
  char out[10];
  EXPECT_EQ(f.buf.in_avail(), 4);
  EXPECT_EQ(f.buf.sgetn(out, 10), 4);
  EXPECT_EQ(std::string(out, 4), "abcd");
  EXPECT_EQ(f.buf.sgetn(out, 10), 0);
  EXPECT_EQ(f.buf.sgetc(), std::char_traits<char>::eof());
  EXPECT_EQ(f.buf.sbumpc(), std::char_traits<char>::eof());
  // Nothing beyond the part was taken from the source.
  EXPECT_EQ(f.source.taken, 4u);
  EXPECT_EQ(f.source.sgetc(), 'E');
}

TEST(PartStreamBuf, ShortSourceEndsTheRead) {
  PartFixture f("abc", true, true);
  f.buf.partLength = f.buf.remaining = 10;  // the part claims more
  char out[10];
  f.in.read(out, 10);
  EXPECT_EQ(f.in.gcount(), 3);
  EXPECT_TRUE(f.in.eof());
  EXPECT_EQ(f.buf.remaining, 7u);
  EXPECT_EQ(f.copied.str(), "abc");
}

// Seeking inside a part: the source is only repositioned when no byte needs
// to reach the digest or the copy target; otherwise seeking moves forward by
// reading, and the bytes passed over are digested and copied.
TEST(PartStreamBuf, Seeking) {
  const std::string part = "0123456789";
  struct Case {
    const char* label;
    bool digest, copy, seekable;
    uint32_t readFirst;  // bytes consumed before the seek
    std::ios_base::seekdir dir;
    int offset;
    int expected;        // resulting part position, -1 for failure
    uint64_t taken;      // bytes taken from the source by the end
    const char* copied;  // copy target afterwards
  };
  const Case cases[] = {
      {"seek source forward", false, false, true, 2, std::ios_base::beg, 7, 7,
       2, ""},
      {"seek source backward", false, false, true, 6, std::ios_base::beg, 1, 1,
       6, ""},
      {"relative to current", false, false, true, 3, std::ios_base::cur, 4, 7,
       3, ""},
      {"unseekable source reads forward", false, false, false, 2,
       std::ios_base::beg, 7, 7, 7, ""},
      {"unseekable source cannot go back", false, false, false, 6,
       std::ios_base::beg, 1, -1, 6, ""},
      {"digest reads forward", true, false, true, 2, std::ios_base::beg, 9, 9,
       9, ""},
      {"digest cannot go back", true, false, true, 6, std::ios_base::beg, 1, -1,
       6, ""},
      {"copy reads forward", false, true, true, 1, std::ios_base::cur, 4, 5, 5,
       "01234"},
      {"to the end of the part", true, true, true, 0, std::ios_base::beg, 10,
       10, 10, "0123456789"},
      {"beyond the part", false, false, true, 0, std::ios_base::beg, 11, -1, 0,
       ""},
      {"before the part", false, false, true, 3, std::ios_base::cur, -4, -1, 3,
       ""},
      {"relative to the end", false, false, true, 0, std::ios_base::end, -1, -1,
       0, ""},
      {"to where it stands", true, true, true, 4, std::ios_base::beg, 4, 4, 4,
       "0123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PartFixture f(part, c.digest, c.copy, c.seekable, 5);
    char scratch[16];
    ASSERT_EQ(f.buf.sgetn(scratch, c.readFirst), c.readFirst);
    const std::streampos result = f.buf.pubseekoff(c.offset, c.dir);
    EXPECT_EQ(static_cast<int>(std::streamoff(result)), c.expected);
    const uint32_t position = c.expected >= 0 ? c.expected : c.readFirst;
    EXPECT_EQ(f.buf.remaining, part.size() - position);
    EXPECT_EQ(f.source.taken, c.taken);
    EXPECT_EQ(f.copied.str(), c.copied);
    // The position query and the next byte agree with the bookkeeping.
    EXPECT_EQ(std::streamoff(f.buf.pubseekoff(0, std::ios_base::cur)),
              static_cast<std::streamoff>(position));
    if (position < part.size()) {
      EXPECT_EQ(f.buf.sbumpc(), part[position]);
    }
    if (c.digest && c.expected >= 0) {
      EXPECT_EQ(finishedSha1(f.buf), sha1Of(part.substr(0, position + 1)));
    }
  }
}

TEST(PartStreamBuf, SeekFailsWhenTheSourceEndsEarly) {
  PartFixture f("abc", true, false);
  f.buf.partLength = f.buf.remaining = 100;
  EXPECT_EQ(f.buf.pubseekpos(50), std::streampos(std::streamoff(-1)));
  EXPECT_EQ(f.buf.remaining, 97u);
}

}  // namespace
