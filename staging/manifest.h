// The Manifest: every change a run wants on flash (put a file in place,
// replace a path by a symbolic link, delete a path), keyed by path and kept in
// byte-wise path order. Nothing is changed on disk until commitManifest; a
// failed run calls cancelManifest, which deletes the temporary files it
// staged. A flow owns its Manifest; the Manifest owns no file on disk except
// the temporary file of a StagedMove, which it deletes whenever it drops that
// entry.
#ifndef STAGING_MANIFEST_H_
#define STAGING_MANIFEST_H_

#include <map>
#include <string>

#include "staging/file_status.h"
#include "staging/staging_dirs.h"

enum class ManifestOp {
  Move,        // argument: source path; rename (or copy) onto the path
  StagedMove,  // argument: temporary file made by stageFile
  Link,        // argument: link target text
  Remove,      // argument: empty; delete the path
};

struct ManifestEntry {
  ManifestOp kind;
  std::string argument;
};

class Manifest {
 public:
  using Entries = std::map<std::string, ManifestEntry>;

  Manifest() = default;
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest&) = delete;

  // Inserts the entry or replaces the one for path; a replaced StagedMove's
  // temporary file is deleted first. A StagedMove's argument is a temporary
  // file named as stageFile names them (isStagingTempFile).
  void setEntry(const std::string& path, ManifestOp kind,
                const std::string& argument);
  void addMove(const std::string& path, const std::string& source);
  void addLink(const std::string& path, const std::string& target);
  // Records the removal of path when it exists; otherwise drops any pending
  // entry for it (deleting a StagedMove's temporary file).
  void scheduleRemoval(const std::string& path);
  // Whether a new file or directory may be placed at path. A pending Remove
  // of path is withdrawn.
  bool isPathFree(const std::string& path);

  // Drops every entry without touching any file.
  void clear() { entries_.clear(); }
  // Drops the entry for path, deleting a StagedMove's temporary file.
  void dropEntry(const std::string& path);

  const Entries& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  // Where this Manifest's files are staged.
  StagingDirs& stagingDirs() { return stagingDirs_; }

 private:
  Entries entries_;
  StagingDirs stagingDirs_;
};

// Carries out every entry, so that a power cut at any moment leaves either
// none or (after the next start-up's recovery) all of them done: every staged
// file is first settled on its target's file system and flushed, then the
// commit record is written and flushed (the commit point), then links and
// moves go in before removals, and the record goes once all is on disk. Best
// effort: a failed step is passed over and the commit goes on. Returns the
// failed renames, symbolic links and copies, in order, for the caller to
// report.
CallFailures commitManifest(Manifest& manifest, bool showProgress);
// Deletes the temporary file of every StagedMove and empties the Manifest.
void cancelManifest(Manifest& manifest);

#endif  // STAGING_MANIFEST_H_
