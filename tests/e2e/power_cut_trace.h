// The installer under strace inside a device root, for the power-cut sweep:
// a clean run logged to find the calls that change files on "/flash", and a
// run stopped (or killed) just before the N-th call of one system call with
// "-e inject=CALL:error=ENOSYS:signal=STOP:when=N". A stopped run stays
// frozen, its call not made, until it is killed.
#ifndef TESTS_E2E_POWER_CUT_TRACE_H_
#define TESTS_E2E_POWER_CUT_TRACE_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/device_root.h"

// One call of a run that changes something on "/flash": the occurrence-th
// call of name (strace counts each system call on its own) and strace's
// line for it.
struct FlashCall {
  std::string name;
  size_t occurrence = 0;
  std::string line;
};

// strace options that log every call that may change a file, with file
// descriptors shown as paths and strings in full.
std::vector<std::string> flashCallLogOptions();

// The calls in such a log that change something on "/flash": opens for
// writing or creating, writes, renames, links, removals, new directories,
// truncations, mode changes and syncs of a "/flash" path or descriptor, and
// every sync().
std::vector<FlashCall> flashCalls(const std::string& log);

// strace running the installer in a device root, started at construction.
// Destruction kills both if they still run.
class TracedInstaller {
 public:
  // straceOptions go between "strace -f -o LOG" and the installer's path;
  // the installer reads standard input from inputPath (a device path;
  // empty: /dev/null) and runs with an empty environment.
  TracedInstaller(const DeviceRoot& root,
                  const std::vector<std::string>& straceOptions,
                  const std::vector<std::string>& args,
                  const std::string& inputPath);
  ~TracedInstaller();
  TracedInstaller(const TracedInstaller&) = delete;
  TracedInstaller& operator=(const TracedInstaller&) = delete;

  enum class State { kStopped, kEnded, kTimedOut };
  // Waits until strace reports the installer stopped by its injected
  // SIGSTOP (and the kernel shows it stopped), or until strace has ended.
  State waitStoppedOrEnded(int seconds);
  // Waits for strace to end.
  State waitEnded(int seconds);
  // Kills the installer (and, should it outlive it, strace) and reaps
  // strace.
  void kill();

  // What the installer printed, strace's log, and strace's exit status
  // once ended.
  std::string output() const;
  std::string log() const;
  int status() const { return status_; }

 private:
  bool reap(bool block);
  std::vector<pid_t> children() const;

  const DeviceRoot& root_;
  pid_t strace_ = -1;
  int status_ = -1;
};

// The strace options that make the occurrence-th call of name fail without
// being made and then stop (signal "STOP") or kill ("KILL") the installer;
// only that call is traced.
std::vector<std::string> freezeOptions(const FlashCall& call,
                                       const std::string& signal);

#endif  // TESTS_E2E_POWER_CUT_TRACE_H_
