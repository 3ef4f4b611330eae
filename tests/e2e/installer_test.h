// Shared by the end-to-end tests: a fixture with a fresh device root per test
// and a snapshot of the three device trees for "what changed" checks.
#ifndef TESTS_E2E_INSTALLER_TEST_H_
#define TESTS_E2E_INSTALLER_TEST_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/device_root.h"
#include "support/device_root_test.h"

// "/flash", "/ram" and "/rw" of a device root, taken together.
struct DeviceTrees {
  static DeviceTrees take(const DeviceRoot& root) {
    return {TreeSnapshot::take(root.at("/flash")),
            TreeSnapshot::take(root.at("/ram")),
            TreeSnapshot::take(root.at("/rw"))};
  }
  // Differences, each prefixed with its tree; empty when nothing changed.
  std::string diff(const DeviceTrees& after) const {
    return prefixed("/flash: ", flash.diff(after.flash)) +
           prefixed("/ram: ", ram.diff(after.ram)) +
           prefixed("/rw: ", rw.diff(after.rw));
  }

  TreeSnapshot flash;
  TreeSnapshot ram;
  TreeSnapshot rw;

 private:
  static std::string prefixed(const std::string& prefix,
                              const std::string& lines) {
    std::string text;
    size_t start = 0;
    while (start < lines.size()) {
      size_t end = lines.find('\n', start);
      if (end == std::string::npos) end = lines.size();
      text += prefix + lines.substr(start, end - start) + "\n";
      start = end + 1;
    }
    return text;
  }
};

class InstallerTest : public DeviceRootTest {
 protected:
  DeviceRoot::Result run(const std::vector<std::string>& args,
                         const std::string& input = std::string(),
                         const std::vector<std::string>& env = {}) {
    return root.runInstaller(args, input, env);
  }
};

// The one line "usage" prints.
inline std::string usageLine() {
  return "usage: installer [-q] [-r <root>] [-]\n";
}

// Joins arguments for test messages.
inline std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return "installer " + text;
}

#endif  // TESTS_E2E_INSTALLER_TEST_H_
