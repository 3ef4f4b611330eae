// A test with a fresh device root of its own; it skips when this machine can
// make no private mount namespace.
#ifndef TESTS_SUPPORT_DEVICE_ROOT_TEST_H_
#define TESTS_SUPPORT_DEVICE_ROOT_TEST_H_

#include <gtest/gtest.h>

#include <string>

#include "support/device_root.h"

class DeviceRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(root.ok()) << root.error();
  }

  void write(const std::string& devicePath, const std::string& content) {
    ASSERT_TRUE(root.writeFile(devicePath, content)) << devicePath;
  }

  DeviceRoot root;
};

#endif  // TESTS_SUPPORT_DEVICE_ROOT_TEST_H_
