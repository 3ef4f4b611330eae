// The system's lines for failed calls: printSystemError must print exactly
// what perror prints for the same prefix and error number, since the
// installer's standard error is part of what it promises.
#include <errno.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

std::string perrorText(const char* prefix, int errorNumber) {
  CaptureStderr();
  errno = errorNumber;
  perror(prefix);
  return GetCapturedStderr();
}

TEST(SystemErrorTest, PrintsWhatPerrorPrints) {
  const char* const prefixes[] = {"rename", "/ram/MANIFEST", "", nullptr};
  const int errors[] = {ENOENT, EISDIR, ENOSPC, EXDEV, 0, 9999};
  for (const char* prefix : prefixes) {
    for (int error : errors) {
      const std::string expected = perrorText(prefix, error);
      CaptureStderr();
      printSystemError(prefix, error);
      EXPECT_EQ(expected, GetCapturedStderr())
          << (prefix != nullptr ? prefix : "(null)") << " " << error;
    }
  }
}

TEST(SystemErrorTest, CallFailuresArePrintedInOrder) {
  CaptureStderr();
  printCallFailures(
      {{"symlink", ENOTDIR}, {"rename", ENOENT}, {"copy", ENOSPC}});
  EXPECT_EQ(
      "symlink: Not a directory\n"
      "rename: No such file or directory\n"
      "copy: No space left on device\n",
      GetCapturedStderr());
}

}  // namespace
