// The calls the installer makes into the router's platform library. On this
// platform they are our own: version text is formatVersion, the minimum
// system version is a build setting, and the device is never in the flagged
// state unless a test says so.
#ifndef REPO_PLATFORM_H_
#define REPO_PLATFORM_H_

#include <cstdint>
#include <string>

std::string version2string(uint32_t code);
uint32_t getMinOrvVersion();
// For tests: what getMinOrvVersion() returns from now on.
void setMinOrvVersionForTesting(uint32_t code);

namespace kx {

struct ORVMode {
  uint8_t bytes[16] = {};  // only bytes[0] is read: non-zero = flagged state
  static ORVMode load();
  // For tests: what load() returns from now on.
  static void setFlaggedForTesting(bool flagged);
};

}  // namespace kx

#endif  // REPO_PLATFORM_H_
