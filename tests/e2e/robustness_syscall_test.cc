// Every system call that can fail, failed once; and a "--safe" upgrade killed
// part way, then cancelled. The installer runs under strace inside the
// device root: "-e inject=CALL:error=ERR:when=N" makes the N-th call of CALL
// fail, "signal=KILL" kills the process there instead.
//
// For each flow (a standard-input install and a start-up upgrade, both
// replacing an installed package) the calls are counted in a clean run
// first; then each call fails at a spread of its occurrences (every one with
// ROBUSTNESS_FULL=1), with ENOSPC and with EIO. Every run must end refused
// with the flash unchanged, installed exactly as a clean run installs, with
// a printed commit fault that left no file torn, or stopped at a repository
// file it could not read with the flash unchanged (robustness_fixture.h).
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/robustness_fixture.h"

namespace {

const char* const kCalls[] = {"openat",  "read",   "write",     "close",
                              "rename",  "mkdir",  "unlink",    "symlink",
                              "fstatfs", "statfs", "getdents64"};
const char* const kErrors[] = {"ENOSPC", "EIO"};

class RobustnessSyscallTest : public StraceRobustnessTest {
 protected:
  void installBase() {
    installOk(factory.build(fixturePackage(
        "tool", "1.0", {{"bin/tool", "tool 1.0\n"}, {"etc/tool", "old\n"}})));
    installOk(factory.build(
        fixturePackage("other", "2.0", {{"bin/other", "other\n"}})));
  }

  std::string upgradeBytes() {
    return factory.build(fixturePackage(
        "tool", "1.1",
        {{"bin/tool", "tool 1.1\n"}, {"lib/tool", std::string(5000, 'n')}}));
  }

  // One run of a flow, with the wrapper in place.
  DeviceRoot::Result runFlow(const std::string& bytes, bool viaDownload,
                             const std::vector<std::string>& wrapper,
                             const std::vector<std::string>& options = {}) {
    root.remove("/rw/pckg");
    if (viaDownload) {
      EXPECT_TRUE(root.writeFile("/rw/pckg/.download/tool-1.1.orp", bytes));
    }
    return runWrapped(wrapper, [&] {
      return viaDownload ? run(options) : install(bytes, options);
    });
  }

  static std::vector<std::string> traced(const std::string& expression) {
    // A run that hangs is killed, and shows as a death.
    return {kTimeout, "-s", "KILL",      "60", kStrace,   "-f",
            "-qq",    "-o", "/dev/null", "-e", expression};
  }

  // How often each call is made in a clean run of the flow.
  std::map<std::string, size_t> countCalls(
      const std::string& bytes, bool viaDownload,
      const std::vector<std::string>& options) {
    std::map<std::string, size_t> counts;
    root.remove("/tmp/calls");
    DeviceRoot::Result r =
        runFlow(bytes, viaDownload,
                {kStrace, "-f", "-qq", "-c", "-o", "/tmp/calls"}, options);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    std::istringstream table(root.readFile("/tmp/calls"));
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::vector<std::string> words;
      for (std::string w; fields >> w;) words.push_back(w);
      // "% time seconds usecs/call calls [errors] syscall"
      if (words.size() < 5 ||
          words[0].find_first_not_of("0123456789.") != std::string::npos)
        continue;
      counts[words.back()] = std::stoul(words[3]);
    }
    return counts;
  }

  void sweep(bool viaDownload) {
    const std::string bytes = upgradeBytes();
    installBase();
    const TreeSnapshot before = TreeSnapshot::take(root.at("/flash"));
    DeviceRoot::Result first = runFlow(bytes, viaDownload, {});
    ASSERT_EQ(0, first.status) << first.out << first.err;
    const TreeSnapshot clean = TreeSnapshot::take(root.at("/flash"));
    resetFlash();
    installBase();
    const std::map<std::string, size_t> counts =
        countCalls(bytes, viaDownload, {});
    ASSERT_FALSE(counts.empty());
    restore(before, [&] { installBase(); });

    int runs = 0;
    int refused = 0;
    int commitFaults = 0;
    int stoppedUnreadable = 0;
    int leftovers = 0;
    int refusedAtStatus0 = 0;
    int passedOver = 0;
    int runtimeHits = 0;
    for (const char* call : kCalls) {
      auto count = counts.find(call);
      if (count == counts.end()) continue;
      for (size_t index : sweepPoints(count->second, 6)) {
        for (const char* error : kErrors) {
          const std::string expression = std::string("inject=") + call +
                                         ":error=" + error +
                                         ":when=" + std::to_string(index + 1);
          DeviceRoot::Result r =
              runFlow(bytes, viaDownload, traced(expression));
          // A sanitizer build's runtime makes its own calls (a write that
          // probes memory); failing those stops the runtime, not the
          // installer.
          if (r.err.find("SanitizerTool: CHECK failed") != std::string::npos ||
              r.err.find("LeakSanitizer has encountered") !=
                  std::string::npos) {
            ++runtimeHits;
            restore(before, [&] { installBase(); });
            continue;
          }
          ++runs;
          if (r.status != 0 && !stoppedAtUnreadableRepository(r)) ++refused;
          if (commitFaultPrinted(r)) ++commitFaults;
          EXPECT_EQ("", judge(r, before, clean, &stoppedUnreadable, &leftovers,
                              viaDownload, &refusedAtStatus0, &passedOver))
              << expression << " (of " << count->second << ")\n"
              << r.out << r.err;
          restore(before, [&] { installBase(); });
          if (HasFatalFailure()) return;
        }
      }
    }
    RecordProperty("runs", runs);
    RecordProperty("refused", refused);
    RecordProperty("commit_faults", commitFaults);
    RecordProperty("stopped_unreadable", stoppedUnreadable);
    RecordProperty("leftovers", leftovers);
    RecordProperty("refused_at_status_0", refusedAtStatus0);
    RecordProperty("passed_over", passedOver);
    printf(
        "[ sweep    ] %d runs: %d refused (%d more reported, status 0), %d "
        "passed over silently, %d with a commit fault, %d stopped at an "
        "unreadable repository file, %d with leftovers; %d faults hit the "
        "sanitizer runtime\n",
        runs, refused, refusedAtStatus0, passedOver, commitFaults,
        stoppedUnreadable, leftovers, runtimeHits);
  }
};

TEST_F(RobustnessSyscallTest, StandardInputInstallWithAFailingCall) {
  sweep(false);
}

TEST_F(RobustnessSyscallTest, UpgradeWithAFailingCall) { sweep(true); }

// A "--safe" upgrade killed at a spread of its calls, then "--cancel": the
// flash is as it was before the upgrade.
TEST_F(RobustnessSyscallTest, SafeUpgradeKilledThenCancelled) {
  const std::string bytes = upgradeBytes();
  installBase();
  const TreeSnapshot before = TreeSnapshot::take(root.at("/flash"));
  const std::map<std::string, size_t> counts =
      countCalls(bytes, true, {"--safe"});
  ASSERT_FALSE(counts.empty());
  run({"--cancel"});
  restore(before, [&] { installBase(); });

  int runs = 0;
  int leftovers = 0;
  for (const char* call : {"write", "rename", "openat", "close"}) {
    auto count = counts.find(call);
    if (count == counts.end()) continue;
    for (size_t index : sweepPoints(count->second, 8)) {
      const std::string expression =
          std::string("inject=") + call +
          ":signal=KILL:when=" + std::to_string(index + 1);
      root.remove("/ram/MANIFEST");
      DeviceRoot::Result r =
          runFlow(bytes, true, traced(expression), {"--safe"});
      ++runs;
      EXPECT_TRUE(r.status == 128 + 9 || r.status == 0)
          << expression << ": status " << r.status << "\n"
          << r.out << r.err;
      DeviceRoot::Result cancel = run({"--cancel"});
      EXPECT_EQ(0, cancel.status) << cancel.out << cancel.err;
      // Staged temporary files of a run killed before it saved its
      // MANIFEST are known to nobody and stay; they are counted. Nothing
      // else may differ.
      const std::string changed = changesBesidesLeftovers(
          before, TreeSnapshot::take(root.at("/flash")), &leftovers);
      EXPECT_EQ("", changed)
          << expression << " (of " << count->second << "), then --cancel";
      restore(before, [&] { installBase(); });
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("runs", runs);
  RecordProperty("leftovers", leftovers);
  printf("[ sweep    ] %d kills: %d left staged temporary files behind\n", runs,
         leftovers);
}

}  // namespace
