#include "repo/utc_time.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

struct Case {
  uint32_t seconds;
  const char* text;
};

// Includes the instants a 32-bit signed time_t gets wrong.
const Case kCases[] = {
    {0, "Jan/01/1970 00:00:00"},
    {951782400, "Feb/29/2000 00:00:00"},
    {951868799, "Feb/29/2000 23:59:59"},
    {1700000000, "Nov/14/2023 22:13:20"},
    {2147483647, "Jan/19/2038 03:14:07"},
    {2147483648u, "Jan/19/2038 03:14:08"},
    {4107542400u, "Mar/01/2100 00:00:00"},
    {4294967295u, "Feb/07/2106 06:28:15"},
};

TEST(UtcTime, FormatsBuildTimes) {
  for (const Case& c : kCases) {
    EXPECT_EQ(c.text, formatBuildTime(c.seconds)) << c.seconds;
  }
}

// Every day of the u32 range agrees with the C library where this host's
// time_t is wide enough to know.
TEST(UtcTime, AgreesWithTheCLibraryDayByDay) {
  if (sizeof(time_t) < 8) GTEST_SKIP() << "32-bit time_t";
  for (uint64_t s = 0; s <= 0xFFFFFFFFu; s += 86400 - 1) {
    const time_t t = static_cast<time_t>(s);
    struct tm expected;
    ASSERT_NE(nullptr, gmtime_r(&t, &expected));
    const UtcTime got = utcFromSeconds(static_cast<uint32_t>(s));
    ASSERT_EQ(static_cast<uint32_t>(expected.tm_year + 1900), got.year) << s;
    ASSERT_EQ(static_cast<uint32_t>(expected.tm_mon + 1), got.month) << s;
    ASSERT_EQ(static_cast<uint32_t>(expected.tm_mday), got.day) << s;
    ASSERT_EQ(static_cast<uint32_t>(expected.tm_hour), got.hour) << s;
    ASSERT_EQ(static_cast<uint32_t>(expected.tm_min), got.minute) << s;
    ASSERT_EQ(static_cast<uint32_t>(expected.tm_sec), got.second) << s;
  }
}

}  // namespace
