// A file descriptor closed when its owner goes away, and a write that does
// not stop short: the commit's copy and the MANIFEST writer both need every
// byte on disk, or to know that it is not.
#ifndef STAGING_FILE_DESCRIPTOR_H_
#define STAGING_FILE_DESCRIPTOR_H_

#include <sys/types.h>

#include <cstddef>

#include "staging/file_status.h"

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and says whether the close itself succeeded.
  FileStatus closeNow();

 private:
  int fd_;
};

// The permission bits a file created with mode 0666 gets: 0666 less the
// process umask. For files made with mkstemp (0600) that stand for one
// created directly.
mode_t createdFileMode();

// Writes all of data, retrying interrupted and partial writes. A write of
// nothing fails as ENOSPC.
FileStatus writeAll(int fd, const char* data, size_t size);

#endif  // STAGING_FILE_DESCRIPTOR_H_
