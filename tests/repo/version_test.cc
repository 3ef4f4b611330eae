/*
 * Tests the packed 32-bit version code: makeVersion builds it, formatVersion and version2string
 * print it, and parseVersion reads text back. The tables fix the text form of each stage, the
 * inputs the parser refuses, and that a refused parse leaves the output alone; the last test runs
 * format then parse over a grid of codes.
 */
#include "repo/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "repo/platform.h"

namespace {

TEST(VersionTest, MakeVersionPacksFourBytes) {
  // Bytes run high to low as major, minor, stage, build: 6 is 0x06, 41 is 0x29, 'f' is 0x66, 12 is
  // 0x0C.
  EXPECT_EQ(0x0629660Cu, makeVersion(6, 41, 'f', 12));
  EXPECT_EQ(0xFFFFFFFFu, makeVersion(255, 255, 255, 255));
  // Stage letters sort alpha < beta < rc < final within one major.minor.
  EXPECT_LT(makeVersion(7, 1, 'a', 9), makeVersion(7, 1, 'b', 0));
  EXPECT_LT(makeVersion(7, 1, 'b', 9), makeVersion(7, 1, 'c', 0));
  // The stage byte sits above build, so rc255 still sorts below final 0, and the minor byte
  // outranks both.
  EXPECT_LT(makeVersion(7, 1, 'c', 255), makeVersion(7, 1, 'f', 0));
  EXPECT_LT(makeVersion(7, 1, 'f', 255), makeVersion(7, 2, 'a', 0));
}

// A final build of 0 is dropped, other builds follow a dot; alpha, beta and rc print as words,
// with the build added only when nonzero. An unnamed stage byte puts the build straight after
// minor, so 0xFFFFFFFF prints "255.255255".
TEST(VersionTest, Format) {
  const struct {
    uint32_t code;
    const char* text;
  } cases[] = {
      {0, "0.0"},
      {0xFFFFFFFF, "255.255255"},
      {makeVersion(6, 41, 'f', 3), "6.41.3"},
      {makeVersion(6, 41, 'f', 0), "6.41"},
      {makeVersion(6, 41, 'f', 1), "6.41.1"},
      {makeVersion(7, 1, 'b', 4), "7.1beta4"},
      {makeVersion(6, 43, 'c', 12), "6.43rc12"},
      {makeVersion(7, 0, 'a', 0), "7.0alpha"},
      {makeVersion(7, 1, 'c', 0), "7.1rc"},
      {makeVersion(7, 1, 'c', 2), "7.1rc2"},
      {makeVersion(6, 40, 0, 5), "6.405"},
      {makeVersion(1, 2, 'x', 0), "1.2"},
      {makeVersion(255, 255, 'f', 255), "255.255.255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, formatVersion(c.code)) << std::hex << c.code;
    EXPECT_EQ(c.text, version2string(c.code)) << std::hex << c.code;
  }
}

// Leading zeros are allowed, and an explicit build of 0 gives the same code as none.
TEST(VersionTest, ParseAccepts) {
  const struct {
    const char* text;
    uint32_t code;
  } cases[] = {
      {"6.41.3", makeVersion(6, 41, 'f', 3)},
      {"6.41", makeVersion(6, 41, 'f', 0)},
      {"6.41.0", makeVersion(6, 41, 'f', 0)},
      {"7.1beta4", makeVersion(7, 1, 'b', 4)},
      {"6.43rc12", makeVersion(6, 43, 'c', 12)},
      {"7.0alpha", makeVersion(7, 0, 'a', 0)},
      {"7.1rc", makeVersion(7, 1, 'c', 0)},
      {"7.1rc0", makeVersion(7, 1, 'c', 0)},
      {"6.41beta", makeVersion(6, 41, 'b', 0)},
      {"0.0", makeVersion(0, 0, 'f', 0)},
      {"255.255.255", makeVersion(255, 255, 'f', 255)},
      {"255.255alpha255", makeVersion(255, 255, 'a', 255)},
      {"06.041", makeVersion(6, 41, 'f', 0)},
  };
  for (const auto& c : cases) {
    uint32_t code = 0;
    std::string error;
    EXPECT_TRUE(parseVersion(c.text, &code, &error)) << c.text << ": " << error;
    EXPECT_EQ(c.code, code) << c.text;
  }
}

// Only lowercase stage names, no signs or spaces, at most 255 per field; "6.41f" is refused though
// 'f' is the final stage byte.
TEST(VersionTest, ParseRejects) {
  const char* const cases[] = {
      "",         "6",           "6.",       ".5",        "6.41.",
      "x.1",      "6.x",         "+6.41",    "-6.41",     "6.-41",
      "6.+41",    "256.0",       "6.256",    "6.41.256",  "6.41rc256",
      "6.41 ",    " 6.41",       "6.41.3.1", "6.41.3x",   "6.41gamma",
      "6.41Beta", "6.41alpha-1", "6.41rc.2", "6.41.beta", "99999999999.1",
      "6..41",    "6.41f",       "6.405x",
  };
  for (const char* text : cases) {
    // Sentinel that must survive a refused parse.
    uint32_t code = 0x12345678;
    std::string error;
    EXPECT_FALSE(parseVersion(text, &code, &error)) << '"' << text << '"';
    EXPECT_FALSE(error.empty()) << '"' << text << '"';
    EXPECT_EQ(0x12345678u, code) << "code changed on failure: " << text;
  }
}

// 9 × 9 numbers, 4 stages and 256 builds: 82944 codes, named stages only.
TEST(VersionTest, ParseIsTheInverseOfFormatForNamedStages) {
  const uint32_t numbers[] = {0, 1, 9, 10, 41, 99, 100, 254, 255};
  const uint32_t stages[] = {'a', 'b', 'c', 'f'};
  for (uint32_t major : numbers) {
    for (uint32_t minor : numbers) {
      for (uint32_t stage : stages) {
        for (uint32_t build = 0; build <= 255; ++build) {
          const uint32_t code = makeVersion(major, minor, stage, build);
          const std::string text = formatVersion(code);
          uint32_t parsed = 0;
          std::string error;
          ASSERT_TRUE(parseVersion(text, &parsed, &error))
              << text << ": " << error;
          ASSERT_EQ(code, parsed) << text;
        }
      }
    }
  }
}

}  // namespace
