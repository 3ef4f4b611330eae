/*
 * Produces and measures power-cut states on a mounted flash image. Every run starts from a fresh
 * copy of its base image, with "/ram" and "/rw" restored from the store. countCalls runs it traced
 * to list its flash calls, freeze runs it again to one point and copies the image under a model,
 * and settle boots such a copy and measures it. One MountedFlash serves them all, and each of
 * those three leaves it unmounted on success; installer runs hold InstallerRunLock.
 */
#include "e2e/power_cut_sweep.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <gtest/gtest.h>

#include "support/host_command.h"

namespace {

const char kWorkImage[] = "work.img";
// Seconds a traced run gets to end, or to stop at its call.
const int kRunSeconds = 60;

// Caps a traced call line in a label at 200 characters plus "...".
std::string shortLine(const std::string& line) {
  return line.size() <= 200 ? line : line.substr(0, 200) + "...";
}

}  // namespace

const char* powerCutModelName(PowerCutModel model) {
  switch (model) {
    case PowerCutModel::kCut:
      return "cut";
    case PowerCutModel::kCommitted:
      return "committed";
    case PowerCutModel::kKilled:
      return "killed";
  }
  return "?";
}

// The lock is an exclusive flock on the installer binary opened read-only, and a wait cut short by
// a signal is retried. If the open fails, a failure is recorded and fd_ stays negative, so no lock
// is held and the destructor closes nothing.
InstallerRunLock::InstallerRunLock(const DeviceRoot& root)
    : fd_(open(root.at(DeviceRoot::installerPath()).c_str(),
               O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) {
    ADD_FAILURE() << "cannot open the installer to lock it";
    return;
  }
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

InstallerRunLock::~InstallerRunLock() {
  if (fd_ >= 0) close(fd_);  // and with it the lock
}

PowerCutSweep::PowerCutSweep(DeviceRoot& root, const ImageStore& store,
                             FlashFs fs)
    : root_(root), store_(store), fs_(fs) {}

// Leaves no mount behind when a test returns early; the error text is dropped.
PowerCutSweep::~PowerCutSweep() {
  std::string why;
  flash_.unmount(&why);
}

bool PowerCutSweep::makeEmptyFlash(const std::string& image) {
  std::string why;
  if (!makeFlashImage(image, fs_, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  return true;
}

bool PowerCutSweep::mountFlash(const std::string& image, bool readOnly) {
  std::string why;
  if (!flash_.mount(image, fs_, root_.at("/flash"), readOnly, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  return true;
}

bool PowerCutSweep::unmountFlash() {
  std::string why;
  if (!flash_.unmount(&why)) {
    ADD_FAILURE() << why;
    return false;
  }
  return true;
}

void PowerCutSweep::emptyVolatile() {
  root_.remove("/ram");  // the mount point itself stays
  root_.remove("/rw");
  // /rw is made again, empty, so runs find the directory.
  root_.makeDir("/rw");
}

bool PowerCutSweep::saveVolatile(const std::string& dir) {
  const std::string cp = findProgram("cp");
  for (const char* tree : {"ram", "rw"}) {
    const std::string target = store_.at(dir + "/" + tree);
    const CommandResult made = runCommand({findProgram("mkdir"), "-p", target});
    // The "/." copies each tree's contents, hidden entries included, and both commands run before
    // either status is checked.
    const CommandResult copied = runCommand(
        {cp, "-a", root_.at(std::string("/") + tree) + "/.", target});
    if (made.status != 0 || copied.status != 0) {
      ADD_FAILURE() << "cannot save /" << tree << ": " << made.output
                    << copied.output;
      return false;
    }
  }
  return true;
}

bool PowerCutSweep::restoreVolatile(const std::string& dir) {
  // Emptied first, so nothing from the previous state mixes into the restored trees.
  emptyVolatile();
  const std::string cp = findProgram("cp");
  for (const char* tree : {"ram", "rw"}) {
    const CommandResult copied =
        runCommand({cp, "-a", store_.at(dir + "/" + tree) + "/.",
                    root_.at(std::string("/") + tree)});
    if (copied.status != 0) {
      ADD_FAILURE() << "cannot restore /" << tree << ": " << copied.output;
      return false;
    }
  }
  return true;
}

DeviceRoot::Result PowerCutSweep::runInstaller(
    const std::vector<std::string>& args, const std::string& input) {
  InstallerRunLock lock(root_);
  return root_.runInstaller(args, input);
}

bool PowerCutSweep::countCalls(CutRun* run) {
  std::string why;
  // Each run works on a fresh copy, so the base image is never changed.
  if (!copyImage(run->baseImage, image(kWorkImage), &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  if (!mountFlash(image(kWorkImage)) || !restoreVolatile(run->volatileDir))
    return false;
  // Held until the counting run has ended and the flash is unmounted at return.
  InstallerRunLock lock(root_);
  TracedInstaller traced(root_, flashCallLogOptions(), run->args,
                         run->inputPath);
  const TracedInstaller::State state = traced.waitEnded(kRunSeconds);
  if (state != TracedInstaller::State::kEnded) {
    ADD_FAILURE() << "the counting run did not end";
    return false;
  }
  run->calls = flashCalls(traced.log());
  return unmountFlash();
}

bool PowerCutSweep::freeze(const CutRun& run, size_t point, PowerCutModel model,
                           const std::string& stateImage, std::string* label) {
  std::string why;
  if (!copyImage(run.baseImage, image(kWorkImage), &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  if (!mountFlash(image(kWorkImage)) || !restoreVolatile(run.volatileDir))
    return false;
  // Points below calls.size() freeze before that call, and point calls.size() runs to the end:
  // with 5 calls, point 5 is the whole run.
  const bool atEnd = point >= run.calls.size();
  // Held until the state is copied; the kill model's state is the clean
  // unmount of a dead run, which no other run's sync can change.
  std::unique_ptr<InstallerRunLock> lock(new InstallerRunLock(root_));
  std::unique_ptr<TracedInstaller> traced;
  if (atEnd) {
    *label = "after the run ended";
    const std::string input =
        run.inputPath.empty() ? std::string() : root_.readFile(run.inputPath);
    // This is not the class's own runInstaller, because the lock is already held; opening and
    // flocking the binary again from this process would wait on that lock for good.
    root_.runInstaller(run.args, input);
  } else {
    const FlashCall& call = run.calls[point];
    *label = "before " + call.name + " #" + std::to_string(call.occurrence) +
             ": " + shortLine(call.line);
    const bool kill = model == PowerCutModel::kKilled;
    traced.reset(
        new TracedInstaller(root_, freezeOptions(call, kill ? "KILL" : "STOP"),
                            run.args, run.inputPath));
    const TracedInstaller::State state =
        kill ? traced->waitEnded(kRunSeconds)
             : traced->waitStoppedOrEnded(kRunSeconds);
    // A killed run must end by SIGKILL, status 128 + 9, while a frozen one must be stopped, not
    // ended.
    const bool reached = kill ? traced->status() == 128 + 9
                              : state == TracedInstaller::State::kStopped;
    if (!reached) {
      traced->kill();
      ADD_FAILURE() << "the run never reached its call (" << *label
                    << "), strace status " << traced->status() << ":\n"
                    << traced->output() << traced->log();
      unmountFlash();
      return false;
    }
  }
  if (model == PowerCutModel::kCommitted && !flash_.syncAll(&why)) {
    ADD_FAILURE() << why;
    return false;
  }
  // A cut: the device holds what the kernel has written so far, and the
  // copy is taken while the run is frozen.
  if (model != PowerCutModel::kKilled &&
      !copyImage(image(kWorkImage), stateImage, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  // The lock goes once the copy is taken, and the run is killed before its flash is unmounted.
  lock.reset();
  if (traced) traced->kill();
  if (!unmountFlash()) return false;
  // The kill model copies only after the clean unmount, so everything the kernel held for the dead
  // run is on the image.
  if (model == PowerCutModel::kKilled &&
      !copyImage(image(kWorkImage), stateImage, &why)) {
    ADD_FAILURE() << why;
    return false;
  }
  return true;
}

bool PowerCutSweep::settle(const std::string& stateImage,
                           SettledFlash* settled) {
  // Mounted writable, because the mount replays the journal and the start-up writes.
  if (!mountFlash(stateImage)) return false;
  emptyVolatile();
  const DeviceRoot::Result startUp = runInstaller({});
  settled->startUpStatus = startUp.status;
  settled->startUpOutput = startUp.out + startUp.err;
  if (!unmountFlash()) return false;
  // The checker reads the image unmounted, after the start-up.
  settled->checkerClean =
      checkFlashImage(stateImage, fs_, &settled->checkerReport);
  // Measured on a fresh mount, so that nothing a file system keeps in
  // memory only (preallocations, pending frees) counts.
  if (!mountFlash(stateImage, true)) return false;
  settled->tree = TreeSnapshot::take(root_.at("/flash"));
  uint64_t blocks = 0, blockSize = 1;
  if (!flash_.freeBlocks(&blocks, &blockSize)) {
    ADD_FAILURE() << "statfs of the flash failed";
    return false;
  }
  struct stat log;
  // st_blocks counts 512-byte units, so with 4096-byte blocks 16 units add 2, and fractions are
  // dropped.
  if (stat(root_.at("/flash/postlog").c_str(), &log) == 0)
    blocks += static_cast<uint64_t>(log.st_blocks) * 512 / blockSize;
  settled->freeBlocks = blocks;
  return unmountFlash();
}
