// The verdict on one power-cut state. After the start-up that follows it,
// the flash must equal one of two references exactly: the flash before the
// run or after a clean run, each followed by a start-up of its own. Tree
// equality is what rules out a package half old and half new, a repository
// entry without its files (or files without their entry), and a staged file
// or commit record left behind; free space and the file system's checker
// catch what the tree cannot show (lost or leaked blocks).
#ifndef TESTS_E2E_POWER_CUT_JUDGE_H_
#define TESTS_E2E_POWER_CUT_JUDGE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/device_root.h"

// The flash as the start-up after a state left it.
struct SettledFlash {
  TreeSnapshot tree;
  // Free blocks plus the blocks of the post-install log, which every run
  // may grow or rewrite.
  uint64_t freeBlocks = 0;
  bool checkerClean = false;
  std::string checkerReport;
  int startUpStatus = -1;
  std::string startUpOutput;
};

struct PowerCutVerdict {
  bool passed = false;
  // For a failure: what is wrong, among "mixed" (some changed paths old,
  // some new), "phantom" (a repository entry and the files on flash
  // disagree), "leftover" (a staged file, commit record or standard-input
  // copy left), "torn" (content that is neither old nor new), "space" (the
  // tree matches, the free space does not), "checker".
  std::vector<std::string> kinds;
  std::string report;  // the difference against the nearer reference
};

PowerCutVerdict judgePowerCut(const SettledFlash& state,
                              const SettledFlash& old,
                              const SettledFlash& fresh);

#endif  // TESTS_E2E_POWER_CUT_JUDGE_H_
