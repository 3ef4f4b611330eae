/*
 * Holds a descriptor until destruction or closeNow, beside the full-write loop and the creation
 * mode that staging writers apply to mkstemp files.
 */
#include "staging/file_descriptor.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

FileStatus FileDescriptor::closeNow() {
  const int fd = fd_;
  // Cleared before closing, so the destructor never closes this number again, even when close
  // fails.
  fd_ = -1;
  if (close(fd) != 0) return FileStatus::failure(errno);
  return FileStatus();
}

FileStatus writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return FileStatus::failure(errno);
    }
    if (written == 0) return FileStatus::failure(ENOSPC);
    data += written;
    size -= static_cast<size_t>(written);
  }
  return FileStatus();
}

mode_t createdFileMode() {
  // The umask can only be read by setting it, so the old mask goes straight back.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}
