#include "repo/device_mode.h"

#include "repo/platform.h"

DeviceMode loadDeviceMode() {
  DeviceMode mode;
  // Only the first byte of the platform's record says anything: non-zero is
  // the flagged state.
  mode.flagged = kx::ORVMode::load().bytes[0] != 0;
  mode.minSystemVersion = getMinOrvVersion();
  return mode;
}
