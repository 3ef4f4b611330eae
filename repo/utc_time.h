// Calendar time in UTC from a u32 count of seconds since 1970, worked out by
// hand: the router's time_t is 32 bits and signed, so the C library would
// turn build times from 2038 on into dates before 1970.
#ifndef REPO_UTC_TIME_H_
#define REPO_UTC_TIME_H_

#include <cstdint>
#include <string>

struct UtcTime {
  uint32_t year;
  uint32_t month;  // 1 to 12
  uint32_t day;    // 1 to 31
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
};

UtcTime utcFromSeconds(uint32_t seconds);

// "Nov/14/2023 22:13:20": English month abbreviation, two-digit day.
std::string formatBuildTime(uint32_t seconds);

#endif  // REPO_UTC_TIME_H_
