#include "console/post_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "console/console.h"
#include "staging/device_paths.h"
#include "staging/file_descriptor.h"
#include "staging/staging_dirs.h"

namespace {

std::string logText(const Console& console) {
  std::string text;
  for (const std::string& line : console.messages) {
    text += line;
    text += '\n';
  }
  return text;
}

// Writes text to fd and flushes it to disk.
bool writeDurably(int fd, const std::string& text) {
  return writeAll(fd, text.data(), text.size()).ok() && fsync(fd) == 0;
}

// The whole log replaced at once: the new text goes to a staged file that is
// renamed over the old log only when it is on disk, so a power cut leaves
// the old log or the new one, never an empty or partial one.
bool replaceLog(const std::string& text) {
  StagingDirs dirs;
  const std::string dir = dirs.flashDir();
  if (dir.empty()) return false;
  std::string tempPath = dir + "/tmpXXXXXX";
  FileDescriptor fd(mkstemp(&tempPath[0]));
  bool ok = fd.get() >= 0;
  if (ok) {
    ok = fchmod(fd.get(), createdFileMode()) == 0 &&
         writeDurably(fd.get(), text) && fd.closeNow().ok() &&
         rename(tempPath.c_str(), kPostLogPath) == 0;
    if (!ok) unlink(tempPath.c_str());
  }
  dirs.releaseEmpty();
  return ok;
}

}  // namespace

void PostLog::takeOver(Console& console) {
  // The old log stays on flash until the new one replaces it whole.
  std::ifstream in(kPostLogPath, std::ios::binary);
  if (!in.is_open()) {
    takenOver_ = true;
    return;
  }
  std::string line;
  while (!in.eof()) {
    std::getline(in, line);
    // A line cut off by the end of the file is dropped: it was never
    // completely written.
    if (in.eof() || in.fail()) break;
    console.messages.push_back(line);
  }
  takenOver_ = true;
}

void PostLog::write(const Console& console) const {
  if (!takenOver_ && console.messages.empty()) return;
  const std::string text = logText(console);
  if (takenOver_) {
    if (replaceLog(text)) return;
    // No room for a second copy on a full flash: rewrite in place.
    FileDescriptor fd(
        open(kPostLogPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() >= 0) writeDurably(fd.get(), text);
    return;
  }
  // Appending keeps every earlier line; a cut can only lose the end of the
  // new ones, and a take-over drops a line without its line feed.
  FileDescriptor fd(
      open(kPostLogPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd.get() >= 0) writeDurably(fd.get(), text);
}
