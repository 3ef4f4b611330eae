// The calls the installer makes into the router's platform library. On this
// platform they are our own: version text is formatVersion, the minimum
// system version is a build setting, and the device is never in the flagged
// state. The device's own facts are asked for once, by loadDeviceMode
// (repo/device_mode.h).
#ifndef REPO_PLATFORM_H_
#define REPO_PLATFORM_H_

#include <cstdint>
#include <string>

std::string version2string(uint32_t code);
uint32_t getMinOrvVersion();

namespace kx {

struct ORVMode {
  uint8_t bytes[16] = {};  // only bytes[0] is read: non-zero = flagged state
  static ORVMode load();
};

}  // namespace kx

#endif  // REPO_PLATFORM_H_
