/*
 * Finds the running processor's class from its version register on PowerPC builds, or from a
 * one-digit environment variable elsewhere. The flash driver query is passed in, so
 * classifyProcessor opens no device itself.
 */
#include "package/cpu_class.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "staging/device_paths.h"

namespace {

// The flash driver's feature request, _IO('F', 43) in the target's encoding.
const unsigned long kFlashFeatureRequest = 0x2000462B;
const int kFlashFeatureBit = 0x10;

int askFlashDriver() {
  int fd = open(kFlashDevice, O_RDONLY);
  if (fd < 0) return -1;
  int result = ioctl(fd, kFlashFeatureRequest, 0);
  close(fd);
  return result;
}

}  // namespace

int classifyProcessor(uint32_t pvr, int (*flashFeatures)()) {
  const uint32_t family = pvr & 0xFFFFFF00u;
  if (family == 0x80211000u || family == 0x80212100u) {
    const int features = flashFeatures();
    // A failed open or request (negative) gives class 4, the same as a cleared feature bit.
    if (features < 0) return 4;
    return (features & kFlashFeatureBit) ? 2 : 4;
  }
  const uint32_t version = (pvr >> 16) & 0xFF;
  // Only versions 0x20 and 0x21 pass both tests, because anything lower has none of the bits 0xE0
  // set.
  if (version <= 0x21 && ((pvr >> 16) & 0xE0) != 0) return 2;
  if (version == 0x83 || version == 0x84 || version == 0x85) return 1;
  if ((pvr >> 16) == 0x1302) return 3;
  return kNoCpuClass;
}

int processorClass() {
#if defined(__powerpc__)
  uint32_t pvr;
  asm volatile("mfpvr %0" : "=r"(pvr));
  return classifyProcessor(pvr, askFlashDriver);
#else
  (void)askFlashDriver;
  const char* value = getenv("INSTALLER_CPU_CLASS");
  // Exactly one character from '1' to '4' is accepted, so "0", "5" or "12" give no class.
  if (value == nullptr || value[0] < '1' || value[0] > '4' || value[1] != '\0')
    return kNoCpuClass;
  return value[0] - '0';
#endif
}
