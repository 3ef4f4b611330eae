#include "staging/commit_plan.h"

#include <sys/stat.h>

#include <vector>

#include "staging/paths.h"

namespace {

bool putsContent(ManifestOp kind) { return kind != ManifestOp::Remove; }

// Whether some entry that puts content in place lies below path (which may
// end in "/", as a repository directory's removal does).
bool contentBelow(const Manifest::Entries& entries, const std::string& path) {
  const std::string prefix = withoutTrailingSlashes(path) + "/";
  for (auto it = entries.lower_bound(prefix);
       it != entries.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it) {
    if (putsContent(it->second.kind)) return true;
  }
  return false;
}

// Whether an entry that puts content in place names a directory above path.
bool contentAbove(const Manifest::Entries& entries, const std::string& path) {
  for (std::string dir = parentDir(path); !isTopDir(dir);
       dir = parentDir(dir)) {
    auto found = entries.find(dir);
    if (found != entries.end() && putsContent(found->second.kind)) return true;
  }
  return false;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory that receives new files keeps existing: only its plain
// entries go, as removing it whole would have taken them.
void removeEntriesOf(const Manifest::Entries& entries,
                     const std::string& dirPath, CommitSteps* steps) {
  // Entries are named as the Manifest names paths, without a double slash.
  const std::string dir = withoutTrailingSlashes(dirPath);
  for (const std::string& name : plainEntriesOf(dir)) {
    const std::string path = dir + "/" + name;
    // An entry of the Manifest is carried out in its own right.
    if (entries.count(path) != 0) continue;
    steps->push_back({CommitStepKind::kRemoveFile, path, std::string()});
  }
}

}  // namespace

CommitSteps planCommit(const Manifest& manifest,
                       const std::set<std::string>& copies) {
  const Manifest::Entries& entries = manifest.entries();
  CommitSteps early, links, moves, late;
  for (const auto& item : entries) {
    const std::string& path = item.first;
    const ManifestEntry& entry = item.second;
    switch (entry.kind) {
      case ManifestOp::Link:
        links.push_back({CommitStepKind::kLink, path, entry.argument});
        break;
      case ManifestOp::Move:
      case ManifestOp::StagedMove:
        moves.push_back({copies.count(path) != 0 ? CommitStepKind::kCopy
                                                 : CommitStepKind::kMove,
                         path, entry.argument});
        break;
      case ManifestOp::Remove:
        if (contentBelow(entries, path)) {
          // Carried out again after the new content is in, a plain removal
          // would take that content with it.
          if (isDirectory(path)) {
            removeEntriesOf(entries, path, &early);
          } else {
            early.push_back({CommitStepKind::kRemoveFile, path, std::string()});
          }
        } else {
          // Below new content, the path vanishes with the directory the new
          // content replaces; anywhere else nothing new can appear there.
          CommitSteps& list = contentAbove(entries, path) ? early : late;
          list.push_back({CommitStepKind::kRemove, path, std::string()});
        }
        break;
    }
  }

  CommitSteps steps;
  auto append = [&steps](const CommitSteps& more) {
    steps.insert(steps.end(), more.begin(), more.end());
  };
  append(early);
  if (!copies.empty()) {
    append(late);
    late.clear();
  }
  append(links);
  append(moves);
  append(late);
  return steps;
}
