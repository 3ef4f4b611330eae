#include "staging/file_copy.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "staging/file_descriptor.h"
#include "staging/paths.h"

namespace {

const size_t kCopyChunk = 16384;

// The one spinner of the process: a copy that follows another goes on from
// where the last one stopped.
Spinner& processSpinner() {
  static Spinner spinner;
  return spinner;
}

}  // namespace

std::string Spinner::advance(uint32_t now) {
  static const char kFrames[4] = {'|', '/', '-', '\\'};
  std::string out;
  if (lastTick_ == 0) {
    lastTick_ = now;
  } else {
    if (now - lastTick_ <= 20) return out;
    lastTick_ += 20;
    out += '\b';
  }
  out += kFrames[index_];
  index_ = (index_ + 1) % 4;
  return out;
}

FileStatus copyToTemporary(const std::string& source, const std::string& dir,
                           bool showProgress, std::string* tempPath) {
  FileDescriptor in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return FileStatus::failure(errno);
  struct stat sourceStat;
  if (fstat(in.get(), &sourceStat) != 0) return FileStatus::failure(errno);
  if (!S_ISREG(sourceStat.st_mode)) {
    return FileStatus::failure(S_ISDIR(sourceStat.st_mode) ? EISDIR : EINVAL);
  }

  std::string path = dir + "/tmpXXXXXX";
  FileDescriptor out(mkstemp(&path[0]));
  if (out.get() < 0) return FileStatus::failure(errno);

  FileStatus status;
  char buffer[kCopyChunk];
  while (status.ok()) {
    ssize_t got = read(in.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      status = FileStatus::failure(errno);
      break;
    }
    if (got == 0) break;
    status = writeAll(out.get(), buffer, static_cast<size_t>(got));
    if (status.ok() && showProgress) {
      std::string step = processSpinner().advance(uptimeTicks());
      if (!step.empty()) {
        fwrite(step.data(), 1, step.size(), stdout);
        fflush(stdout);
      }
    }
  }
  // The mode is set after the content: a write by an unprivileged process
  // would clear the set-user-ID and set-group-ID bits again.
  if (status.ok() && fchmod(out.get(), sourceStat.st_mode & 07777) != 0) {
    status = FileStatus::failure(errno);
  }
  if (status.ok()) status = out.closeNow();
  if (!status.ok()) {
    unlink(path.c_str());
    return status;
  }
  *tempPath = path;
  return status;
}

FileStatus copyFile(const std::string& source, const std::string& destination,
                    bool showProgress, const std::string& tempDir) {
  // The copy is made on the destination's file system and renamed over it
  // only when complete: a full disk or a read error never leaves a truncated
  // file where a good one stood.
  const std::string dir = tempDir.empty() ? parentDir(destination) : tempDir;
  std::string tempPath;
  const FileStatus status =
      copyToTemporary(source, dir, showProgress, &tempPath);
  if (!status.ok()) return status;
  if (rename(tempPath.c_str(), destination.c_str()) != 0) {
    const FileStatus renamed = FileStatus::failure(errno);
    unlink(tempPath.c_str());
    return renamed;
  }
  return FileStatus();
}

uint32_t uptimeTicks() {
  long raw = syscall(SYS_times, nullptr);
  // The wrapper turns raw results just below zero into -1 and errno; they
  // are tick counts all the same, so the raw value is put back together.
  if (raw == -1) raw = -static_cast<long>(errno);
  return static_cast<uint32_t>(raw) + 30000u;
}
