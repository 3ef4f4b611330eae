// What the router itself allows, as its platform reports it: whether it is in
// the flagged state (then nothing built earlier than what is there may go in)
// and the lowest system version it accepts. The entry point loads it once, as
// its first act, and the Repository holds it for the admission checks and
// candidate selection; tests set the values they need.
#ifndef REPO_DEVICE_MODE_H_
#define REPO_DEVICE_MODE_H_

#include <cstdint>

struct DeviceMode {
  bool flagged = false;
  uint32_t minSystemVersion = 0;
};

// Asks the platform (repo/platform.h).
DeviceMode loadDeviceMode();

#endif  // REPO_DEVICE_MODE_H_
