/*
 * Writes a result under a unique temporary name next to its destination and renames it into place
 * on commit. Until a commit succeeds, the destructor deletes the temporary file.
 */
#include "tools/orpkg_output.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

TempFile::~TempFile() {
  if (buf_.is_open()) buf_.close();
  if (!path_.empty() && !committed_) unlink(path_.c_str());
}

bool TempFile::create(const std::string& near, std::string* error) {
  std::string pattern = near + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file next to " + near + ": " + strerror(errno);
    return false;
  }
  close(fd);
  // Set before the open below, so even a failed open leaves the file for the destructor to delete.
  path_ = name.data();
  // mkstemp makes the file private; a package is an ordinary file.
  const mode_t mask = umask(0);
  umask(mask);
  chmod(path_.c_str(), 0666 & ~mask);
  if (buf_.open(path_, std::ios_base::in | std::ios_base::out |
                           std::ios_base::binary | std::ios_base::trunc) ==
      nullptr) {
    *error = "cannot open " + path_;
    return false;
  }
  return true;
}

bool TempFile::commit(const std::string& finalPath, std::string* error) {
  if (buf_.close() == nullptr) {
    *error = "cannot write " + finalPath;
    return false;
  }
  if (rename(path_.c_str(), finalPath.c_str()) != 0) {
    *error = "cannot write " + finalPath + ": " + strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}
