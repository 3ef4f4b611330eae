#include "repo/platform.h"

#include "repo/version.h"

#ifndef INSTALLER_MIN_SYSTEM_VERSION
#define INSTALLER_MIN_SYSTEM_VERSION 0
#endif

namespace {

// The device-mode record has nothing to read on this platform; tests may
// pretend the router is in the flagged state.
bool flaggedForTesting = false;
uint32_t minOrvVersion = static_cast<uint32_t>(INSTALLER_MIN_SYSTEM_VERSION);

}  // namespace

std::string version2string(uint32_t code) { return formatVersion(code); }

uint32_t getMinOrvVersion() { return minOrvVersion; }

void setMinOrvVersionForTesting(uint32_t code) { minOrvVersion = code; }

namespace kx {

ORVMode ORVMode::load() {
  ORVMode mode;
  mode.bytes[0] = flaggedForTesting ? 1 : 0;
  return mode;
}

void ORVMode::setFlaggedForTesting(bool flagged) {
  flaggedForTesting = flagged;
}

}  // namespace kx
