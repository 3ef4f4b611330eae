// How the staging code hands back the outcome of a file operation: success,
// or the error number of the system call that failed, taken right after that
// call in the function that made it. Nothing here prints, and errno is never
// left for a caller to read: any call in between (a close or an unlink that
// tidies up) may change it.
#ifndef STAGING_FILE_STATUS_H_
#define STAGING_FILE_STATUS_H_

#include <cassert>
#include <vector>

class FileStatus {
 public:
  // Success.
  FileStatus() = default;
  // The failure of a call that left errorNumber (never 0: a failed call
  // always sets one).
  static FileStatus failure(int errorNumber) {
    assert(errorNumber != 0);
    FileStatus status;
    status.errorNumber_ = errorNumber;
    return status;
  }

  bool ok() const { return errorNumber_ == 0; }
  // The error number of the failed call; 0 on success.
  int errorNumber() const { return errorNumber_; }

 private:
  int errorNumber_ = 0;
};

// A failed call that a best-effort operation (the commit, the start-up
// recovery) went on past. The caller reports it as the system reports a
// failed call: the call's name, ": " and the error number's text.
struct CallFailure {
  const char* call;  // "rename", "symlink" or "copy"
  int errorNumber;
};
using CallFailures = std::vector<CallFailure>;

#endif  // STAGING_FILE_STATUS_H_
