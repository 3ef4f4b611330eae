// The machinery of the power-cut sweep: a device root whose "/flash" is a
// real file system on a loop device, runs of the installer frozen before
// each of their file-changing calls, the three models of what survives, and
// the start-up that follows each state.
//
// A run is described by the flash image it starts from, what "/ram" and
// "/rw" hold then (both are emptied by a reboot), its arguments and its
// standard input. Its cut points are the calls that change "/flash" in a
// clean run, counted with strace, plus the end of the run.
#ifndef TESTS_E2E_POWER_CUT_SWEEP_H_
#define TESTS_E2E_POWER_CUT_SWEEP_H_

#include <string>
#include <vector>

#include "e2e/power_cut_judge.h"
#include "e2e/power_cut_trace.h"
#include "support/block_flash.h"
#include "support/device_root.h"

enum class PowerCutModel {
  kCut,        // what the kernel has not written when the run froze is lost
  kCommitted,  // one journal commit (with every dirty block) first
  kKilled,     // the process killed; the kernel writes all it holds
};

const char* powerCutModelName(PowerCutModel model);

struct CutRun {
  std::string baseImage;    // the flash when the run starts
  std::string volatileDir;  // "ram" and "rw" as they are then
  std::vector<std::string> args;
  std::string inputPath;         // device path of standard input, or empty
  std::vector<FlashCall> calls;  // filled by countCalls
  // Cut points: calls.size() calls and, last, the end of the run.
  size_t points() const { return calls.size() + 1; }
};

// The installer's sync() writes every file system of the machine, the
// flash another sweep process has frozen included: that process would copy
// a state with one more journal commit in it. Such a state is one a power
// cut can leave too, but the figures would vary from run to run. So sweep
// processes keep their installer runs apart: each run, and a frozen run
// until its copy is taken, holds this lock (on the installer binary, which
// every process of one build shares). Other programs' syncs cannot be kept
// out.
class InstallerRunLock {
 public:
  explicit InstallerRunLock(const DeviceRoot& root);
  ~InstallerRunLock();
  InstallerRunLock(const InstallerRunLock&) = delete;
  InstallerRunLock& operator=(const InstallerRunLock&) = delete;

 private:
  int fd_;
};

class PowerCutSweep {
 public:
  // root must have been made with flashBytes 0; images go to store.
  PowerCutSweep(DeviceRoot& root, const ImageStore& store, FlashFs fs);
  ~PowerCutSweep();

  FlashFs fs() const { return fs_; }
  std::string image(const std::string& name) const { return store_.at(name); }

  // Each returns false with a test failure recorded when the harness itself
  // fails (a mount, a copy, a run that never reaches its call).
  bool makeEmptyFlash(const std::string& image);
  bool mountFlash(const std::string& image, bool readOnly = false);
  bool unmountFlash();
  // A reboot's effect on the volatile trees: "/ram" and "/rw" emptied.
  void emptyVolatile();
  // "/ram" and "/rw" into a directory of the store, and back.
  bool saveVolatile(const std::string& dir);
  bool restoreVolatile(const std::string& dir);

  // The installer, run whole under the lock.
  DeviceRoot::Result runInstaller(const std::vector<std::string>& args,
                                  const std::string& input = std::string());

  bool countCalls(CutRun* run);
  // Makes the state of one cut point under model into stateImage; *label
  // says which point it is.
  bool freeze(const CutRun& run, size_t point, PowerCutModel model,
              const std::string& stateImage, std::string* label);
  // Reboots into image (mounting it replays the journal), runs the next
  // start-up, and measures the flash it leaves. The image is changed.
  bool settle(const std::string& image, SettledFlash* settled);

 private:
  DeviceRoot& root_;
  const ImageStore& store_;
  FlashFs fs_;
  MountedFlash flash_;
};

#endif  // TESTS_E2E_POWER_CUT_SWEEP_H_
