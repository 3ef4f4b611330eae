// The commit record: the steps of a commit, written to flash and flushed
// before the commit touches any final path. Its last line holds the number
// of steps and a checksum of everything before it, so a record cut short by
// a power cut is told from a complete one: a complete record means the
// commit point was passed and the next start-up carries the steps out; an
// incomplete one means no final path was touched yet.
//
//   installer commit 1
//   M /flash/bin/tool /flash/.staging/tmpAb12Cd
//   R /flash/lib/old
//   end 2 1c291ca3
//
// Fields are separated by one blank; bytes that would break a line or a
// field (controls, blank, "%", DEL) are written as "%" and two hex digits.
#ifndef STAGING_COMMIT_RECORD_H_
#define STAGING_COMMIT_RECORD_H_

#include <string>

#include "staging/commit_step.h"
#include "staging/file_status.h"

// Writes the record to path (created or replaced). Does not flush it to
// disk: the caller's sync() makes it the commit point. Nothing is left at
// path when it could not be written whole.
FileStatus writeCommitRecord(const std::string& path, const CommitSteps& steps);

enum class RecordState {
  kAbsent,      // no record: no commit was interrupted after its commit point
  kComplete,    // *steps holds every step
  kIncomplete,  // cut short or damaged: the commit point was never reached
  kUnreadable,  // it could not be opened or read
};

RecordState readCommitRecord(const std::string& path, CommitSteps* steps);

#endif  // STAGING_COMMIT_RECORD_H_
