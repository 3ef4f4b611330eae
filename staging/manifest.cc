#include "staging/manifest.h"

#include <assert.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "staging/commit_plan.h"
#include "staging/commit_record.h"
#include "staging/commit_step.h"
#include "staging/device_paths.h"
#include "staging/settle.h"
#include "staging/staging_area.h"

namespace {

bool isMove(ManifestOp kind) {
  return kind == ManifestOp::Move || kind == ManifestOp::StagedMove;
}

// A StagedMove is the only record of its temporary file, so dropping the
// entry must take the file with it.
void deleteStagedFile(const ManifestEntry& entry) {
  if (entry.kind == ManifestOp::StagedMove) unlink(entry.argument.c_str());
}

// A commit that changes nothing on flash needs no record there.
bool touchesFlash(const Manifest& manifest) {
  for (const auto& item : manifest.entries()) {
    if (isUnderFlash(item.first)) return true;
  }
  return false;
}

}  // namespace

void Manifest::setEntry(const std::string& path, ManifestOp kind,
                        const std::string& argument) {
  // Dropping a StagedMove deletes its argument: it must be a file that
  // nothing but this entry owns.
  assert(kind != ManifestOp::StagedMove || isStagingTempFile(argument));
  auto found = entries_.find(path);
  if (found == entries_.end()) {
    entries_.emplace(path, ManifestEntry{kind, argument});
    return;
  }
  deleteStagedFile(found->second);
  found->second = ManifestEntry{kind, argument};
}

void Manifest::addMove(const std::string& path, const std::string& source) {
  setEntry(path, ManifestOp::Move, source);
}

void Manifest::addLink(const std::string& path, const std::string& target) {
  setEntry(path, ManifestOp::Link, target);
}

void Manifest::scheduleRemoval(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    setEntry(path, ManifestOp::Remove, std::string());
  } else {
    dropEntry(path);
  }
}

bool Manifest::isPathFree(const std::string& path) {
  auto found = entries_.find(path);
  if (found != entries_.end()) {
    if (found->second.kind != ManifestOp::Remove) return false;
    // The path is taken over instead of removed: a directory stays and
    // receives the new files.
    entries_.erase(found);
  }
  struct stat st;
  return stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode);
}

void Manifest::dropEntry(const std::string& path) {
  auto found = entries_.find(path);
  if (found == entries_.end()) return;
  deleteStagedFile(found->second);
  entries_.erase(found);
}

CallFailures commitManifest(Manifest& manifest, bool showProgress) {
  StagingDirs& dirs = manifest.stagingDirs();
  if (manifest.empty()) {
    dirs.releaseEmpty();
    return CallFailures();
  }
  const std::set<std::string> copies = settleMoves(manifest, showProgress);
  bool anyMove = false;
  for (const auto& item : manifest.entries()) {
    if (isMove(item.second.kind)) anyMove = true;
  }
  // Staged content must be on disk before the record can name it: a power
  // cut must not leave a renamed but empty file.
  if (anyMove) sync();

  const CommitSteps steps = planCommit(manifest, copies);
  bool recorded = false;
  if (touchesFlash(manifest) && !dirs.flashDir().empty()) {
    // Once the record is on disk the commit is as good as done: the next
    // start-up finishes it. Without one (a flash too full even for the
    // record) the commit goes ahead as best it can.
    recorded = writeCommitRecord(kCommitRecordPath, steps).ok();
    if (recorded) sync();
  }
  const CallFailures failures =
      carryOutSteps(steps, CarryOut::kFirstTime, showProgress, dirs);
  // Every step must be on disk before the record that repeats it goes.
  sync();
  if (recorded) unlink(kCommitRecordPath);
  dirs.forgetDirectories();
  dirs.releaseEmpty();
  return failures;
}

void cancelManifest(Manifest& manifest) {
  for (const auto& item : manifest.entries()) deleteStagedFile(item.second);
  manifest.clear();
  manifest.stagingDirs().releaseEmpty();
}
