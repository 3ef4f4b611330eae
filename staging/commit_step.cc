#include "staging/commit_step.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "staging/file_copy.h"
#include "staging/paths.h"
#include "staging/staging_dirs.h"

namespace {

bool sourceExists(const std::string& source) {
  struct stat st;
  return lstat(source.c_str(), &st) == 0;
}

// Copies the step's source onto its path. A failed copy is handed back
// whether or not the step is carried out for the first time.
void copyNotingFailure(const CommitStep& step, bool showProgress,
                       StagingDirs& dirs, CallFailures* failures) {
  const FileStatus status =
      copyFile(step.argument, step.path, showProgress, dirs.dirFor(step.path));
  if (!status.ok()) failures->push_back({"copy", status.errorNumber()});
}

void move(const CommitStep& step, CarryOut mode, bool showProgress,
          StagingDirs& dirs, CallFailures* failures) {
  // Done before the cut: the rename took the source away.
  if (mode == CarryOut::kAgain && !sourceExists(step.argument)) return;
  makeDirs(parentDir(step.path));
  if (rename(step.argument.c_str(), step.path.c_str()) == 0) return;
  const int error = errno;
  if (error == EXDEV) {
    // Sources are settled on their target's file system before the commit;
    // one that could not be is copied.
    copyNotingFailure(step, showProgress, dirs, failures);
    return;
  }
  if (mode == CarryOut::kFirstTime) failures->push_back({"rename", error});
}

void copy(const CommitStep& step, CarryOut mode, bool showProgress,
          StagingDirs& dirs, CallFailures* failures) {
  if (mode == CarryOut::kAgain && !sourceExists(step.argument)) return;
  makeDirs(parentDir(step.path));
  copyNotingFailure(step, showProgress, dirs, failures);
}

void link(const CommitStep& step, CarryOut mode, CallFailures* failures) {
  makeDirs(parentDir(step.path));
  unlink(step.path.c_str());
  if (symlink(step.argument.c_str(), step.path.c_str()) != 0 &&
      mode == CarryOut::kFirstTime) {
    failures->push_back({"symlink", errno});
  }
}

// A file, or a directory's plain entries and then the directory: hidden
// files and subdirectories belong to no package file list, and with them the
// directory stays.
void remove(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno != EISDIR) return;
  for (const std::string& name : plainEntriesOf(path))
    unlink((path + "/" + name).c_str());
  rmdir(path.c_str());
}

}  // namespace

bool isCommitStepKind(char c) {
  switch (static_cast<CommitStepKind>(c)) {
    case CommitStepKind::kMove:
    case CommitStepKind::kCopy:
    case CommitStepKind::kLink:
    case CommitStepKind::kRemoveFile:
    case CommitStepKind::kRemove:
      return true;
  }
  return false;
}

CallFailures carryOutSteps(const CommitSteps& steps, CarryOut mode,
                           bool showProgress, StagingDirs& dirs) {
  CallFailures failures;
  for (const CommitStep& step : steps) {
    switch (step.kind) {
      case CommitStepKind::kMove:
        move(step, mode, showProgress, dirs, &failures);
        break;
      case CommitStepKind::kCopy:
        copy(step, mode, showProgress, dirs, &failures);
        break;
      case CommitStepKind::kLink:
        link(step, mode, &failures);
        break;
      case CommitStepKind::kRemoveFile:
        // A directory here now is new content that replaced the file.
        unlink(step.path.c_str());
        break;
      case CommitStepKind::kRemove:
        remove(step.path);
        break;
    }
  }
  return failures;
}
