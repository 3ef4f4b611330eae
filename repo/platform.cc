#include "repo/platform.h"

#include "repo/version.h"

#ifndef INSTALLER_MIN_SYSTEM_VERSION
#define INSTALLER_MIN_SYSTEM_VERSION 0
#endif

std::string version2string(uint32_t code) { return formatVersion(code); }

uint32_t getMinOrvVersion() {
  return static_cast<uint32_t>(INSTALLER_MIN_SYSTEM_VERSION);
}

namespace kx {

// The device-mode record has nothing to read on this platform.
ORVMode ORVMode::load() { return ORVMode(); }

}  // namespace kx
