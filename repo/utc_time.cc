/*
 * Converts an unsigned count of seconds since 1970 into UTC calendar fields, which formatBuildTime
 * then prints as a build-time string.
 */
#include "repo/utc_time.h"

#include <cstdio>

UtcTime utcFromSeconds(uint32_t seconds) {
  UtcTime t;
  const uint32_t days = seconds / 86400;
  const uint32_t rest = seconds % 86400;
  t.hour = rest / 3600;
  t.minute = rest / 60 % 60;
  t.second = rest % 60;
  // Civil date from a day count, with years starting on March 1 so the leap
  // day comes last; 719468 days lie between 0000-03-01 and 1970-01-01.
  const uint32_t z = days + 719468;
  // An era is 400 years, 146097 days, so the date inside an era repeats from one era to the next.
  const uint32_t era = z / 146097;
  const uint32_t dayOfEra = z - era * 146097;
  const uint32_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const uint32_t dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const uint32_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 = March
  t.day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  t.month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  // January and February belong to the next year, because the shifted year starts in March. For
  // seconds 0: z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, shiftedMonth 10, so
  // day 1, month 1 and year 369 + 1600 + 1 = 1970.
  t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
  return t;
}

std::string formatBuildTime(uint32_t seconds) {
  static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const UtcTime t = utcFromSeconds(seconds);
  char text[32];
  // month runs from 1 to 12, so kMonths is indexed from month - 1. The 32-byte buffer holds the 20
  // characters with room to spare.
  snprintf(text, sizeof(text), "%s/%02u/%04u %02u:%02u:%02u",
           kMonths[t.month - 1], static_cast<unsigned>(t.day),
           static_cast<unsigned>(t.year), static_cast<unsigned>(t.hour),
           static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second));
  return text;
}
