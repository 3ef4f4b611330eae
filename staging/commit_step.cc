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

void move(const CommitStep& step, CarryOut mode, bool showProgress,
          StagingDirs& dirs) {
  // Done before the cut: the rename took the source away.
  if (mode == CarryOut::kAgain && !sourceExists(step.argument)) return;
  makeDirs(parentDir(step.path));
  if (rename(step.argument.c_str(), step.path.c_str()) == 0) return;
  if (errno == EXDEV) {
    // Sources are settled on their target's file system before the commit;
    // one that could not be is copied, and copyFile reports its failure.
    copyFile(step.argument, step.path, showProgress, dirs.dirFor(step.path));
    return;
  }
  if (mode == CarryOut::kFirstTime) perror("rename");
}

void copy(const CommitStep& step, CarryOut mode, bool showProgress,
          StagingDirs& dirs) {
  if (mode == CarryOut::kAgain && !sourceExists(step.argument)) return;
  makeDirs(parentDir(step.path));
  copyFile(step.argument, step.path, showProgress, dirs.dirFor(step.path));
}

void link(const CommitStep& step, CarryOut mode) {
  makeDirs(parentDir(step.path));
  unlink(step.path.c_str());
  if (symlink(step.argument.c_str(), step.path.c_str()) != 0 &&
      mode == CarryOut::kFirstTime) {
    perror("symlink");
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

void carryOutSteps(const CommitSteps& steps, CarryOut mode, bool showProgress,
                   StagingDirs& dirs) {
  for (const CommitStep& step : steps) {
    switch (step.kind) {
      case CommitStepKind::kMove:
        move(step, mode, showProgress, dirs);
        break;
      case CommitStepKind::kCopy:
        copy(step, mode, showProgress, dirs);
        break;
      case CommitStepKind::kLink:
        link(step, mode);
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
}
