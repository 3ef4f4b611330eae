// Some package files are meant for one class of processor only (classes 1 to
// 4). On the router the class comes from the processor version register and,
// for two processor families, from the flash driver; other builds have no
// such register and take the class from the environment variable
// "INSTALLER_CPU_CLASS" (unset: no class), which lets tests and development
// machines stand in for a router.
#ifndef PACKAGE_CPU_CLASS_H_
#define PACKAGE_CPU_CLASS_H_

#include <cstdint>

constexpr int kNoCpuClass = 0;

// The running processor's class, 1 to 4, or kNoCpuClass.
int processorClass();

// The class of a processor with the given version register value.
// flashFeatures is called only for the two families that need the flash
// driver's answer; it returns the result of the driver request, or -1 when
// the device cannot be opened.
int classifyProcessor(uint32_t pvr, int (*flashFeatures)());

#endif  // PACKAGE_CPU_CLASS_H_
