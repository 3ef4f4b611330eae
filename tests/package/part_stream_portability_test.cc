// Part lengths of 2 GiB and more, which do not fit a 32-bit std::streamsize
// (the router's word size): reads must still stop at what the source holds
// and at the part's end, never turn the length negative.
#include "package/part_stream_buf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

TEST(PartStreamPortability, LongPartReadsWhatTheSourceHolds) {
  const struct {
    const char* label;
    uint32_t partLength;
  } cases[] = {
      {"just below 2 GiB", 0x7FFFFFFFu},
      {"2 GiB", 0x80000000u},
      {"4 GiB less one", 0xFFFFFFFFu},
  };
  const std::string content(5000, 'n');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::stringbuf source(content + "after");
    PartStreamBuf buf(&source, true, nullptr);
    buf.partLength = c.partLength;
    buf.remaining = c.partLength;

    EXPECT_EQ(buf.in_avail(), static_cast<std::streamsize>(content.size() + 5));
    std::string got(content.size(), '\0');
    ASSERT_EQ(buf.sgetn(&got[0], static_cast<std::streamsize>(got.size())),
              static_cast<std::streamsize>(got.size()));
    EXPECT_EQ(got, content);
    EXPECT_EQ(buf.remaining, c.partLength - content.size());
  }
}

// The other side of the same comparison: a short part still bounds a large
// request, and in_avail never reports more than the part holds.
TEST(PartStreamPortability, ShortPartBoundsLargeRequests) {
  std::stringbuf source("abcdefgh");
  PartStreamBuf buf(&source, false, nullptr);
  buf.partLength = 3;
  buf.remaining = 3;
  EXPECT_EQ(buf.in_avail(), 3);
  char got[8] = {};
  EXPECT_EQ(buf.sgetn(got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  EXPECT_EQ(buf.sgetn(got, sizeof got), 0);
}

}  // namespace
