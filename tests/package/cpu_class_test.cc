#include "package/cpu_class.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Stand-ins for the flash driver's answer. Only the two processor families
// that need it may ask: on the router the question opens "/dev/flash".
int featureBitSet() { return 0x10; }
int everyOtherBitSet() { return 0xEF; }
int noFeatures() { return 0; }
int noFlashDevice() { return -1; }
int mustNotBeAsked() {
  ADD_FAILURE() << "the flash driver was asked for a processor outside the "
                   "two families that need it";
  return 0x10;
}

TEST(ClassifyProcessorTest, ClassesByVersionRegister) {
  struct Case {
    uint32_t pvr;
    int (*flashFeatures)();
    int expected;
  };
  const Case cases[] = {
      // The two families the flash driver decides between classes 2 and 4;
      // the low byte of the register does not matter.
      {0x80211000, featureBitSet, 2},
      {0x802110FF, featureBitSet, 2},
      {0x80212100, featureBitSet, 2},
      {0x80211000, noFeatures, 4},
      {0x80212100, everyOtherBitSet, 4},
      {0x80211000, noFlashDevice, 4},
      {0x80212100, noFlashDevice, 4},
      // Next to those families: decided by the version byte, never the driver
      // (version 0x21 with a high bit set is class 2).
      {0x80211100, mustNotBeAsked, 2},
      {0x80212000, mustNotBeAsked, 2},
      {0x80221000, mustNotBeAsked, kNoCpuClass},
      // Version byte 0x20 or 0x21 (at most 0x21 with one of its top three
      // bits set): class 2, whatever the upper half-word's high byte.
      {0x00200000, mustNotBeAsked, 2},
      {0x00210000, mustNotBeAsked, 2},
      {0x7F21FFFF, mustNotBeAsked, 2},
      {0x001F0000, mustNotBeAsked, kNoCpuClass},
      {0x00220000, mustNotBeAsked, kNoCpuClass},
      {0x00000000, mustNotBeAsked, kNoCpuClass},
      // Version byte 0x83 to 0x85: class 1.
      {0x00830000, mustNotBeAsked, 1},
      {0x00840000, mustNotBeAsked, 1},
      {0x80850123, mustNotBeAsked, 1},
      {0x00820000, mustNotBeAsked, kNoCpuClass},
      {0x00860000, mustNotBeAsked, kNoCpuClass},
      // The whole upper half-word 0x1302: class 3; its version byte alone
      // is not enough.
      {0x13020000, mustNotBeAsked, 3},
      {0x1302FFFF, mustNotBeAsked, 3},
      {0x13030000, mustNotBeAsked, kNoCpuClass},
      {0x14020000, mustNotBeAsked, kNoCpuClass},
      {0xFFFFFFFF, mustNotBeAsked, kNoCpuClass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "PVR 0x" << std::hex << c.pvr);
    EXPECT_EQ(c.expected, classifyProcessor(c.pvr, c.flashFeatures));
  }
}

}  // namespace
