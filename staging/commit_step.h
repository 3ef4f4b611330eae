// The steps a commit carries out, in the order it carries them out. They are
// what the commit record holds: after a power cut the next start-up carries
// the same steps out again, so each step can be repeated safely, whatever
// part of the list was done before the cut.
#ifndef STAGING_COMMIT_STEP_H_
#define STAGING_COMMIT_STEP_H_

#include <string>
#include <vector>

#include "staging/file_status.h"

class StagingDirs;

enum class CommitStepKind : char {
  kMove = 'M',        // rename argument onto path
  kCopy = 'C',        // copy argument onto path; the source stays
  kLink = 'L',        // replace path by a symbolic link to argument
  kRemoveFile = 'F',  // unlink path; a directory found there is left alone
  kRemove = 'R',      // unlink path; a directory: its plain entries, then it
};

struct CommitStep {
  CommitStepKind kind;
  std::string path;
  std::string argument;  // empty for removals
};

using CommitSteps = std::vector<CommitStep>;

// Whether a character is one of the kinds above.
bool isCommitStepKind(char c);

enum class CarryOut {
  kFirstTime,  // failed renames and links are handed back, as copies are
  kAgain,      // recovery: a move whose source is gone was done before
};

// Carries out every step in order. Best effort: a failed step is passed
// over and the next one goes ahead. Returns the failures to report, in the
// order they happened: every failed copy, and a failed rename or symbolic
// link only when the steps are carried out for the first time (again, it
// may have been done before the cut). Other failures (unlink, rmdir) are
// not reported.
CallFailures carryOutSteps(const CommitSteps& steps, CarryOut mode,
                           bool showProgress, StagingDirs& dirs);

#endif  // STAGING_COMMIT_STEP_H_
