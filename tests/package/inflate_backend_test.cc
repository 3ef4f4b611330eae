// Both inflate back ends must be indistinguishable to a reader: the same
// bytes before end of file and the same verdict, however the input is cut
// into blocks. Each stream below is read through zlib, the reference, and
// through ISA-L where the build has it, and the two traces are compared.
#include "package/inflate_backend.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "package/inflate_stream_buf.h"
#include "stream_fixtures.h"
#include "tools/package_writer.h"

namespace {

using stream_fixtures::CountingSource;

using Outcome = InflateStreamBuf::Outcome;

// What a reader sees: the bytes before end of file and how reading ended.
struct Trace {
  std::string bytes;
  Outcome outcome = Outcome::kReading;
  uint32_t produced = 0;
};

// Reads in odd-sized steps so that reads straddle the inflater's blocks.
Trace traceOf(const std::string& compressed, InflateBackendKind kind) {
  Trace t;
  CountingSource source(compressed, false);
  InflateStream in(&source, kind);
  char chunk[997];
  while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0) {
    t.bytes.append(chunk, static_cast<size_t>(in.gcount()));
  }
  t.outcome = in.buf()->outcome();
  t.produced = in.buf()->produced;
  return t;
}

std::string noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>((seed >> 16) & 0x3F);
  }
  return s;
}

// Text-like data with long repeats, so matches reach far back.
std::string prose(size_t n) {
  static const char* words[] = {"router ", "flash ",   "package ",   "install ",
                                "\n",      "staging ", "0123456789 "};
  std::string s;
  uint32_t seed = 7;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += words[(seed >> 16) % 7];
  }
  s.resize(n);
  return s;
}

struct Stream {
  std::string label;
  std::string data;        // what the stream inflates to
  std::string compressed;  // the zlib stream
};

std::vector<Stream> streams() {
  const std::string mixed = noise(50000, 1) + prose(70000) +
                            std::string(40000, '\0') + noise(9000, 2);
  std::vector<Stream> s = {
      {"empty", "", zlibStream("", 6, Z_DEFAULT_STRATEGY)},
      {"one byte", "x", zlibStream("x", 6, Z_DEFAULT_STRATEGY)},
      {"mixed, dynamic blocks", mixed,
       zlibStream(mixed, 6, Z_DEFAULT_STRATEGY)},
      {"mixed, fixed codes", mixed, zlibStream(mixed, 9, Z_FIXED)},
      {"mixed, stored blocks", mixed, zlibStream(mixed, 0, Z_DEFAULT_STRATEGY)},
      {"mixed, run lengths", mixed, zlibStream(mixed, 6, Z_RLE)},
      {"mixed, flushed often", mixed,
       zlibStream(mixed, 6, Z_DEFAULT_STRATEGY, 3000)},
      {"zeros, long matches", std::string(300000, '\0'),
       zlibStream(std::string(300000, '\0'), 9, Z_DEFAULT_STRATEGY)},
  };
  return s;
}

class InflateBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!inflateBackendAvailable(InflateBackendKind::kIsal)) {
      GTEST_SKIP() << "this build inflates with zlib only";
    }
  }

  // Reads through both back ends and compares; returns zlib's trace.
  Trace expectSameTrace(const std::string& compressed) {
    const Trace reference = traceOf(compressed, InflateBackendKind::kZlib);
    const Trace fast = traceOf(compressed, InflateBackendKind::kIsal);
    EXPECT_EQ(fast.bytes.size(), reference.bytes.size());
    EXPECT_TRUE(fast.bytes == reference.bytes);
    EXPECT_EQ(fast.outcome, reference.outcome);
    EXPECT_EQ(fast.produced, reference.produced);
    return reference;
  }
};

TEST_F(InflateBackendTest, IntactStreamsReadInFull) {
  for (const Stream& s : streams()) {
    SCOPED_TRACE(s.label);
    const Trace t = expectSameTrace(s.compressed);
    EXPECT_TRUE(t.bytes == s.data);
    EXPECT_EQ(t.outcome, Outcome::kStreamEnd);
  }
}

// Words drawn from a vocabulary of `words` random words: the fewer there
// are, the longer the matches and the more a block of deflate holds.
std::string vocabulary(size_t n, uint32_t words, uint32_t seed) {
  const std::string letters = noise(words * 6, seed);
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    const size_t w = (seed >> 8) % words;
    for (size_t i = 0; i < 5; ++i)
      s += static_cast<char>('a' + letters[w * 6 + i] % 26);
    s += ' ';
  }
  s.resize(n);
  return s;
}

// A last block that inflates tenfold, after prefixes of many lengths ended
// by a flush, so that it ends at every place in the back end's own output
// buffer: some as the buffer fills up while igzip still holds the block's
// last bytes in a buffer of its own.
TEST_F(InflateBackendTest, BlocksEndAnywhereInTheOutputBuffer) {
  const std::string block = vocabulary(60000, 20, 1);
  for (size_t prefix = 80000; prefix < 165000; prefix += 1000) {
    SCOPED_TRACE(prefix);
    const std::string data = noise(prefix, 9) + block;
    const Trace t =
        expectSameTrace(zlibStream(data, 6, Z_DEFAULT_STRATEGY, prefix));
    EXPECT_TRUE(t.bytes == data);
    EXPECT_EQ(t.outcome, Outcome::kStreamEnd);
  }
}

// Data after the end of the zlib stream is not read as content.
TEST_F(InflateBackendTest, BytesAfterTheStreamAreIgnored) {
  for (const Stream& s : streams()) {
    SCOPED_TRACE(s.label);
    for (const std::string& tail :
         {std::string("x"), std::string(5000, 'y'), s.compressed}) {
      const Trace t = expectSameTrace(s.compressed + tail);
      EXPECT_TRUE(t.bytes == s.data);
    }
  }
}

// A stream cut anywhere: inside the header, a block header, a code, a
// stored block or the checksum.
TEST_F(InflateBackendTest, TruncatedStreamsEndAlike) {
  for (const Stream& s : streams()) {
    SCOPED_TRACE(s.label);
    const size_t n = s.compressed.size();
    const size_t step = n > 2000 ? n / 397 : 1;
    for (size_t cut = 0; cut < n; cut += step) {
      SCOPED_TRACE(cut);
      expectSameTrace(s.compressed.substr(0, cut));
    }
    for (size_t cut = n > 8 ? n - 8 : 0; cut < n; ++cut) {
      SCOPED_TRACE(cut);
      expectSameTrace(s.compressed.substr(0, cut));
    }
  }
}

// Flipped bits anywhere in the stream, including the checksum.
TEST_F(InflateBackendTest, CorruptStreamsFailAlike) {
  for (const Stream& s : streams()) {
    SCOPED_TRACE(s.label);
    const size_t n = s.compressed.size();
    const size_t step = n > 2000 ? n / 211 : 1;
    for (size_t at = 0; at < n; at += step) {
      for (int bit : {0, 3, 7}) {
        SCOPED_TRACE(at * 8 + bit);
        std::string bad = s.compressed;
        bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
        expectSameTrace(bad);
      }
    }
  }
}

// The two header bytes: every check zlib makes of them.
TEST_F(InflateBackendTest, HeadersAreCheckedAlike) {
  const std::string body =
      zlibStream(prose(5000), 6, Z_DEFAULT_STRATEGY).substr(2);
  const struct {
    const char* label;
    unsigned char cmf, flg;
    bool readable;
  } cases[] = {
      {"usual", 0x78, 0x9C, true},
      {"smallest window", 0x08, 0x1D, true},
      {"check bits wrong", 0x78, 0x9D, false},
      {"not deflate", 0x79, 0x18, false},
      {"window too large", 0x88, 0x1C, false},
      {"asks for a dictionary", 0x78, 0xBB, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(((c.cmf << 8) | c.flg) % 31 == 0,
              std::string(c.label) != "check bits wrong");
    std::string stream = body;
    stream.insert(0, 1, static_cast<char>(c.flg));
    stream.insert(0, 1, static_cast<char>(c.cmf));
    const Trace t = expectSameTrace(stream);
    EXPECT_EQ(!t.bytes.empty(), c.readable);
  }
}

TEST(InflateBackend, NamesAndAvailability) {
  EXPECT_TRUE(inflateBackendAvailable(InflateBackendKind::kZlib));
  EXPECT_TRUE(inflateBackendAvailable(defaultInflateBackend()));
  EXPECT_STREQ(inflateBackendName(InflateBackendKind::kZlib), "zlib");
  EXPECT_STREQ(inflateBackendName(InflateBackendKind::kIsal), "isal");
  EXPECT_EQ(newInflateBackend(InflateBackendKind::kIsal) != nullptr,
            inflateBackendAvailable(InflateBackendKind::kIsal));
}

}  // namespace
