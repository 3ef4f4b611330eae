// Shared by the robustness sweeps: damaged package streams, a flash that is
// too small, interrupted runs and failing system calls. Each run of the
// installer must end in one of the outcomes a router survives:
//   - refused: a non-zero status (never a signal), a message saying why, and
//     the flash byte for byte as before (the post-install log aside);
//   - installed: status 0 and the flash exactly as after a clean install;
//   - a fault inside the commit, printed: every path holds either its whole
//     old or its whole new content, never a torn or half-written one;
//   - stopped at a file of the repository it could not read, printed: the
//     flash byte for byte as before (the post-install log aside), with the
//     status of a failed run of the flow. A package is never removed because
//     its file could not be read.
// The sweeps are long; by default each takes a spread of its cases, and with
// ROBUSTNESS_FULL=1 in the environment (scripts/robustness) every case.
#ifndef TESTS_E2E_ROBUSTNESS_FIXTURE_H_
#define TESTS_E2E_ROBUSTNESS_FIXTURE_H_

#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/stdin_install_fixture.h"

inline bool fullSweep() {
  const char* full = getenv("ROBUSTNESS_FULL");
  return full != nullptr && *full != '\0' && *full != '0';
}

// Indices 0..count-1, all of them in a full sweep (or about fullSpread of
// them when that is given), else about `spread` of them evenly spaced
// (always the first and the last).
inline std::vector<size_t> sweepPoints(size_t count, size_t spread,
                                       size_t fullSpread = 0) {
  std::vector<size_t> points;
  if (count == 0) return points;
  if (fullSweep()) spread = fullSpread != 0 ? fullSpread : count;
  if (count <= spread) {
    for (size_t i = 0; i < count; ++i) points.push_back(i);
    return points;
  }
  for (size_t k = 0; k < spread; ++k) {
    const size_t i = k * (count - 1) / (spread - 1);
    if (points.empty() || points.back() != i) points.push_back(i);
  }
  return points;
}

// The post-install log is written whatever happens; it is not part of the
// installed state.
inline const std::vector<std::string>& ignoredOnFlash() {
  static const std::vector<std::string> ignored = {"postlog"};
  return ignored;
}

// Whether the run printed that a step of the commit failed.
inline bool commitFaultPrinted(const DeviceRoot::Result& r) {
  const std::string all = r.out + r.err;
  return all.find("rename: ") != std::string::npos ||
         all.find("symlink: ") != std::string::npos;
}

// Whether the run said that a file of the repository could not be read;
// such a run must have stopped before it changed anything.
inline bool stoppedAtUnreadableRepository(const DeviceRoot::Result& r) {
  return r.out.find("ERROR: could not read ") != std::string::npos;
}

// Every path of the flash holds what it held before or what a clean run
// leaves, whole; staged temporary files may be left over. Returns the paths
// that hold neither.
inline std::string tornPaths(const TreeSnapshot& before,
                             const TreeSnapshot& clean,
                             const TreeSnapshot& after) {
  std::string report;
  auto describe = [](const TreeSnapshot& tree, const std::string& path) {
    auto found = tree.entries().find(path);
    return found == tree.entries().end() ? std::string("(none)")
                                         : found->second;
  };
  std::vector<std::string> paths;
  for (const TreeSnapshot* tree : {&before, &clean, &after})
    for (const auto& entry : tree->entries()) paths.push_back(entry.first);
  for (const std::string& path : paths) {
    if (path == "postlog" || isStagingTempFile("/" + path)) continue;
    const std::string now = describe(after, path);
    // Directories may stay behind or appear empty; only content counts.
    if (now.compare(0, 4, "dir ") == 0) continue;
    if (now != describe(before, path) && now != describe(clean, path) &&
        report.find(path + ":") == std::string::npos)
      report += path + ": " + now.substr(0, 120) + "\n";
  }
  return report;
}

// Files a run may leave behind without harm to what is installed, all of
// them in the staging directory, which the next start-up sweeps: staged
// temporary files (the standard-input flow's copy of the package among
// them), and a commit record whose deletion failed after its commit was
// carried out in full (the next start-up carries it out again, to no
// effect, and deletes it).
inline bool isLeftover(const std::string& flashPath) {
  return flashPath == ".staging" || flashPath == ".staging/COMMIT" ||
         isStagingTempFile("/" + flashPath);
}

// What changed from `before` to `after` that is not a leftover; leftovers
// are counted in *leftovers.
inline std::string changesBesidesLeftovers(const TreeSnapshot& before,
                                           const TreeSnapshot& after,
                                           int* leftovers) {
  std::string report;
  bool found = false;
  for (const auto& entry : after.entries()) {
    if (before.entries().count(entry.first) == 0 && isLeftover(entry.first)) {
      found = true;
      continue;
    }
    if (entry.first == "postlog") continue;
    auto old = before.entries().find(entry.first);
    if (old == before.entries().end() || old->second != entry.second)
      report += entry.first + ": " + entry.second.substr(0, 100) + "\n";
  }
  for (const auto& entry : before.entries()) {
    if (entry.first != "postlog" && after.entries().count(entry.first) == 0)
      report += entry.first + ": removed\n";
  }
  if (found && leftovers != nullptr) ++*leftovers;
  return report;
}

// A signal ends the installer with 128 + its number; an exit status of 255
// is the installer's own -1.
inline bool diedOfSignal(int status) {
  return status < 0 || (status > 128 && status < 192);
}

constexpr char kStrace[] = "/usr/bin/strace";
constexpr char kTimeout[] = "/usr/bin/timeout";

class RobustnessTest : public StdinInstallTest {
 protected:
  // Why the installer cannot run under strace here, or empty when it can:
  // strace may be missing, or ptrace forbidden (a container without the
  // capability).
  std::string whyNoStrace() {
    struct stat st;
    if (stat(kStrace, &st) != 0 || stat(kTimeout, &st) != 0)
      return "strace or timeout is not installed";
    DeviceRoot::Result probe = runWrapped(
        {kStrace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=none"},
        [&] { return run({"--show"}); });
    if (probe.status != 0) return "strace cannot trace here: " + probe.err;
    return std::string();
  }

  // Runs the installer through run() with wrapper (a strace command line)
  // in place. The leak checker of a sanitizer build cannot work under
  // ptrace; the harness passes this process's setting on, so it is turned
  // off for the wrapped run.
  DeviceRoot::Result runWrapped(
      const std::vector<std::string>& wrapper,
      const std::function<DeviceRoot::Result()>& run) {
    root.setWrapper(wrapper);
    const char* saved = getenv("ASAN_OPTIONS");
    const std::string savedText = saved != nullptr ? saved : "";
    if (!wrapper.empty())
      setenv("ASAN_OPTIONS", (savedText + ":detect_leaks=0").c_str(), 1);
    DeviceRoot::Result r = run();
    if (saved != nullptr) {
      setenv("ASAN_OPTIONS", savedText.c_str(), 1);
    } else {
      unsetenv("ASAN_OPTIONS");
    }
    root.setWrapper({});
    return r;
  }

  // The verdict on one run, given the flash before it and after a clean run
  // from the same state. Empty when the run ended in an outcome a router
  // survives, else what went wrong.
  //
  // Status 0 without a commit fault: every path the clean run changed holds
  // its new content (the package is wholly in place), and nothing else is
  // gone.
  //
  // A run stopped at an unreadable file of the repository is counted in
  // *stoppedUnreadable: status 0 for the start-up upgrade, 1 for the
  // standard-input flow, the flash unchanged.
  //
  // Leftovers are counted in *leftovers, not accepted as faults of the
  // install: an old file whose removal failed at the commit (removals are
  // silent and best effort), and what a failed unlink left in the staging
  // directory (isLeftover).
  std::string judge(const DeviceRoot::Result& r, const TreeSnapshot& before,
                    const TreeSnapshot& clean, int* stoppedUnreadable = nullptr,
                    int* leftovers = nullptr, bool startUp = false,
                    int* refusedAtStatus0 = nullptr,
                    int* passedOver = nullptr) {
    if (diedOfSignal(r.status))
      return "died (status " + std::to_string(r.status) + ")";
    const TreeSnapshot after = TreeSnapshot::take(root.at("/flash"));
    if (stoppedAtUnreadableRepository(r)) {
      const int expected = startUp ? 0 : 1;
      if (r.status != expected)
        return "stopped at an unreadable file with status " +
               std::to_string(r.status);
      const std::string changed = before.diff(after, ignoredOnFlash());
      if (!changed.empty())
        return "stopped at an unreadable file, but the flash changed:\n" +
               changed;
      if (stoppedUnreadable != nullptr) ++*stoppedUnreadable;
      return std::string();
    }
    if (r.status != 0) {
      if (r.out.empty() && r.err.empty()) return "refused without a message";
      const std::string changed = before.diff(after, ignoredOnFlash());
      if (!changed.empty())
        return "refused, but the flash changed:\n" + changed;
      return std::string();
    }
    if (commitFaultPrinted(r)) {
      const std::string torn = tornPaths(before, clean, after);
      if (!torn.empty()) return "a commit fault left torn files:\n" + torn;
      return std::string();
    }
    if (clean.diff(after, ignoredOnFlash()).empty()) return std::string();
    if (before.diff(after, ignoredOnFlash()).empty()) {
      // The start-up upgrade reports a failed package and exits 0 by
      // design, its whole Manifest cancelled: a refusal.
      if ((r.out + r.err).find("ERROR: ") != std::string::npos) {
        if (refusedAtStatus0 != nullptr) ++*refusedAtStatus0;
        return std::string();
      }
      // A download directory or package file it cannot read is passed over
      // as if absent: nothing changes, nothing is said.
      if (startUp) {
        if (passedOver != nullptr) ++*passedOver;
        return std::string();
      }
    }
    // A header damaged into the installed version is passed over, as that
    // version would be: nothing changes, and the run says so.
    if ((r.out + r.err).find("already installed") != std::string::npos &&
        before.diff(after, ignoredOnFlash()).empty())
      return std::string();
    std::string report;
    bool leftOver = false;
    std::vector<std::string> paths;
    for (const TreeSnapshot* tree : {&before, &clean, &after})
      for (const auto& entry : tree->entries()) paths.push_back(entry.first);
    auto describe = [](const TreeSnapshot& tree, const std::string& path) {
      auto found = tree.entries().find(path);
      return found == tree.entries().end() ? std::string("(none)")
                                           : found->second;
    };
    for (const std::string& path : paths) {
      if (path == "postlog" || report.find(path + ":") != std::string::npos)
        continue;
      const std::string old = describe(before, path);
      const std::string fresh = describe(clean, path);
      const std::string now = describe(after, path);
      if (now == fresh) continue;
      if (fresh == "(none)" && (now == old || isLeftover(path))) {
        leftOver = true;
      } else if (old != fresh) {
        report +=
            path + ": not the installed content: " + now.substr(0, 100) + "\n";
      } else if (now == "(none)") {
        // Another package's file or directory: no run may remove it.
        report += path + ": removed\n";
      } else if (now.compare(0, 4, "dir ") != 0) {
        report += path + ": " + now.substr(0, 100) + "\n";
      }
    }
    if (leftOver && leftovers != nullptr) ++*leftovers;
    if (!report.empty()) return "status 0, but:\n" + report;
    return std::string();
  }

  // Brings the flash back to `before` when a run changed it, by emptying it
  // and running setUp again (installing the starting packages).
  void restore(const TreeSnapshot& before, const std::function<void()>& setUp) {
    const TreeSnapshot now = TreeSnapshot::take(root.at("/flash"));
    if (before.diff(now, ignoredOnFlash()).empty()) return;
    resetFlash();
    setUp();
  }
};

// A robustness test that runs the installer under strace: skipped where
// strace cannot trace.
class StraceRobustnessTest : public RobustnessTest {
 protected:
  void SetUp() override {
    RobustnessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string why = whyNoStrace();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

#endif  // TESTS_E2E_ROBUSTNESS_FIXTURE_H_
