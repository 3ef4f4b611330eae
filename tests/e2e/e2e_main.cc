// The end-to-end tests run the real installer in throwaway device roots,
// which need a private mount namespace. Without one every test skips (the
// fixtures check it in SetUp, see installer_test.h), or fails where
// INSTALLER_REQUIRE_DEVICE_ROOT=1: they never fall back to the host's own
// "/flash", "/ram" or "/rw".
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "support/device_root.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) {
    fprintf(stderr,
            "e2e_tests: every test is skipped (failed where "
            "INSTALLER_REQUIRE_DEVICE_ROOT=1): no private mount namespace "
            "for device roots (%s); run as root or allow unprivileged user "
            "namespaces\n",
            why.c_str());
  }
  return RUN_ALL_TESTS();
}
