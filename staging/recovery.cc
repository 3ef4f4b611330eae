#include "staging/recovery.h"

#include <dirent.h>
#include <errno.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "staging/commit_record.h"
#include "staging/commit_step.h"
#include "staging/device_paths.h"
#include "staging/manifest.h"
#include "staging/manifest_file.h"
#include "staging/paths.h"
#include "staging/staging_dirs.h"

namespace {

std::vector<std::string> namesIn(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  return names;
}

// The staged files a saved "--safe" MANIFEST will still move into place.
std::set<std::string> savedSources(const std::string& savedManifestPath) {
  std::set<std::string> sources;
  Manifest saved;
  readManifestFile(saved, savedManifestPath);
  for (const auto& item : saved.entries()) {
    if (item.second.kind != ManifestOp::Remove &&
        item.second.kind != ManifestOp::Link) {
      sources.insert(item.second.argument);
    }
  }
  return sources;
}

// Deletes what dir holds but keep names; true when dir is gone afterwards.
bool sweepDir(const std::string& dir, const std::set<std::string>& keep) {
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return errno == ENOENT;
  const std::vector<std::string> names = namesIn(handle);
  closedir(handle);
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    if (keep.count(path) == 0) unlink(path.c_str());
  }
  return rmdir(dir.c_str()) == 0;
}

// The failed copies of the steps carried out again are added to *failures.
void finishInterruptedCommit(bool* recordLeft, CallFailures* failures) {
  *recordLeft = false;
  CommitSteps steps;
  switch (readCommitRecord(kCommitRecordPath, &steps)) {
    case RecordState::kAbsent:
      return;
    case RecordState::kUnreadable:
      // Its staged files may be what a complete record still needs: leave
      // everything for a start-up that can read it.
      *recordLeft = true;
      return;
    case RecordState::kIncomplete:
      // Cut before its commit point: nothing was put in place, and the
      // sweep takes the staged files away.
      break;
    case RecordState::kComplete: {
      StagingDirs dirs;
      *failures = carryOutSteps(steps, CarryOut::kAgain, false, dirs);
      // Every step must be on disk before the record that repeats it goes.
      sync();
      break;
    }
  }
  unlink(kCommitRecordPath);
}

}  // namespace

CallFailures recoverStaging(const std::string& savedManifestPath) {
  CallFailures failures;
  DIR* handle = opendir(kFlashStagingDir);
  if (handle == nullptr) {
    // Not a directory: nothing of ours, but it would stop every staging.
    if (errno == ENOTDIR) unlink(kFlashStagingDir);
    return failures;
  }
  const std::vector<std::string> names = namesIn(handle);
  closedir(handle);

  bool recordLeft = false;
  finishInterruptedCommit(&recordLeft, &failures);
  if (recordLeft) return failures;

  const std::set<std::string> keep = savedSources(savedManifestPath);
  const std::string prefix = kStagingLinkPrefix;
  for (const std::string& name : names) {
    const std::string path = std::string(kFlashStagingDir) + "/" + name;
    if (name.compare(0, prefix.size(), prefix) == 0) {
      // Another file system's staging directory; the link goes with it.
      // Only ever a staging directory is swept, whatever the link names.
      const std::string dir = readLinkTarget(path);
      if (isForeignStagingDir(dir) && !sweepDir(dir, keep)) continue;
    }
    if (keep.count(path) == 0) unlink(path.c_str());
  }
  rmdir(kFlashStagingDir);
  return failures;
}
