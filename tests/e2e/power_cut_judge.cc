/*
 * Judges one settled power-cut state against the settled old and new references. The state's tree
 * is diffed against both with the post-install log ignored, and the shorter diff becomes the
 * report. A tree equal to either reference fails only on free blocks or the checker. Any other
 * tree fails, and two things name its kinds of difference: a walk over the paths of all three
 * trees, and repositoryDisagrees, which reads the repository's version and files entries.
 */
#include "e2e/power_cut_judge.h"

#include <map>
#include <set>
#include <sstream>

#include "staging/staging_area.h"

namespace {

// Every run may grow or rewrite the post-install log, so diffs ignore it and the path walk skips
// it by name.
const std::vector<std::string> kIgnored = {"postlog"};
const char kRepository[] = "var/pdb/";

// An absent path reads as an empty string.
std::string entryOf(const TreeSnapshot& tree, const std::string& path) {
  auto found = tree.entries().find(path);
  return found == tree.entries().end() ? std::string() : found->second;
}

bool isDirectory(const std::string& description) {
  return description.compare(0, 4, "dir ") == 0;
}

// What a run may stage and a start-up must clear away.
bool isStagedName(const std::string& path) {
  // Snapshot paths are relative, so the temp-file test gets them with a leading "/".
  return isStagingTempFile("/" + path) || path == ".staging" ||
         path.compare(0, 9, ".staging/") == 0 || path == "var/pdb/image";
}

size_t lineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// A 45-line text with limit 40 gives its first 40 lines and then "... (5 more)".
std::string firstLines(const std::string& text, size_t limit) {
  std::istringstream in(text);
  std::string line, kept;
  size_t count = 0;
  while (std::getline(in, line)) {
    if (++count > limit) {
      kept += "... (" + std::to_string(lineCount(text) - limit) + " more)\n";
      break;
    }
    kept += line + "\n";
  }
  return kept;
}

// The package names with a repository entry ("var/pdb/NAME/version").
std::set<std::string> entryNames(const TreeSnapshot& tree) {
  std::set<std::string> names;
  const std::string prefix = kRepository;
  for (const auto& entry : tree.entries()) {
    const std::string& path = entry.first;
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    // "var/pdb/tool/version" gives "tool", while "var/pdb/tool/x/version" gives nothing, as the
    // text after the first slash is "x/version".
    const size_t slash = path.find('/', prefix.size());
    if (slash != std::string::npos && path.substr(slash + 1) == "version")
      names.insert(path.substr(prefix.size(), slash - prefix.size()));
  }
  return names;
}

// The flash paths (relative, as in a snapshot) that an entry's "files"
// lists; the writer keeps them without the leading "/".
std::vector<std::string> ownedFiles(const TreeSnapshot& tree,
                                    const std::string& name) {
  std::vector<std::string> owned;
  std::string listing =
      entryOf(tree, std::string(kRepository) + name + "/files");
  // Paths follow " content=", each ended by the four characters \x0a, so a last path without them
  // is not read; "flash/bin/tool\x0aetc/x\x0a" yields only "bin/tool".
  const size_t content = listing.find(" content=");
  if (content == std::string::npos) return owned;
  listing = listing.substr(content + 9);
  size_t start = 0;
  for (size_t end; (end = listing.find("\\x0a", start)) != std::string::npos;
       start = end + 4) {
    std::string path = listing.substr(start, end - start);
    if (path.compare(0, 6, "flash/") == 0) owned.push_back(path.substr(6));
  }
  return owned;
}

// Whether some entry lists a file that is not there, or a reference's
// package has its files on flash but no entry.
bool repositoryDisagrees(const TreeSnapshot& state, const TreeSnapshot& old,
                         const TreeSnapshot& fresh) {
  const std::set<std::string> names = entryNames(state);
  for (const std::string& name : names) {
    for (const std::string& path : ownedFiles(state, name)) {
      if (entryOf(state, path).empty()) return true;
    }
  }
  // A package with an entry only in a reference is a phantom when the state holds one of its files
  // exactly as that reference does and no entry of the state lists that file.
  for (const TreeSnapshot* reference : {&old, &fresh}) {
    for (const std::string& name : entryNames(*reference)) {
      if (names.count(name) != 0) continue;
      for (const std::string& path : ownedFiles(*reference, name)) {
        // A file another package of the state still owns is no orphan.
        bool ownedElsewhere = false;
        for (const std::string& other : names) {
          for (const std::string& owned : ownedFiles(state, other))
            ownedElsewhere = ownedElsewhere || owned == path;
        }
        if (!ownedElsewhere &&
            entryOf(state, path) == entryOf(*reference, path))
          return true;
      }
    }
  }
  return false;
}

}  // namespace

PowerCutVerdict judgePowerCut(const SettledFlash& state,
                              const SettledFlash& old,
                              const SettledFlash& fresh) {
  PowerCutVerdict verdict;
  const std::string fromOld = old.tree.diff(state.tree, kIgnored);
  const std::string fromNew = fresh.tree.diff(state.tree, kIgnored);
  // The nearer reference is the one with fewer diff lines, and a tie goes to old.
  const bool nearerOld = lineCount(fromOld) <= lineCount(fromNew);
  const SettledFlash& nearer = nearerOld ? old : fresh;
  std::string report = std::string("against the ") +
                       (nearerOld ? "old" : "new") + " reference:\n" +
                       firstLines(nearerOld ? fromOld : fromNew, 40);

  // When both diffs are empty, old is the reference whose free blocks are compared.
  if (fromOld.empty() || fromNew.empty()) {
    const SettledFlash& same = fromOld.empty() ? old : fresh;
    report = std::string("the tree equals the ") +
             (fromOld.empty() ? "old" : "new") + " reference\n";
    if (state.freeBlocks != same.freeBlocks) {
      verdict.kinds.push_back("space");
      report += "free blocks (log's included) " +
                std::to_string(state.freeBlocks) + ", the reference has " +
                std::to_string(same.freeBlocks) + "\n";
    }
  } else {
    // A tree equal to neither reference always fails, and "other" is used when no kind below is
    // found.
    bool someOld = false, someNew = false, torn = false, leftover = false;
    std::set<std::string> paths;
    for (const SettledFlash* flash : {&old, &fresh, &state})
      for (const auto& entry : flash->tree.entries()) paths.insert(entry.first);
    // A path in neither reference is "leftover" if staged, else "torn" unless it is a directory. A
    // path both references agree on, or a directory in either, is skipped. Otherwise a match with
    // old or new is recorded, other content is "torn", and absence marks nothing.
    for (const std::string& path : paths) {
      if (path == "postlog") continue;
      const std::string before = entryOf(old.tree, path);
      const std::string after = entryOf(fresh.tree, path);
      const std::string now = entryOf(state.tree, path);
      if (before.empty() && after.empty()) {
        if (isStagedName(path)) {
          leftover = true;
        } else if (!isDirectory(now)) {
          torn = true;
        }
        continue;
      }
      if (before == after || isDirectory(before) || isDirectory(after))
        continue;
      if (now == before) {
        someOld = true;
      } else if (now == after) {
        someNew = true;
      } else if (!now.empty()) {
        torn = true;
      }
    }
    if (someOld && someNew) verdict.kinds.push_back("mixed");
    if (repositoryDisagrees(state.tree, old.tree, fresh.tree))
      verdict.kinds.push_back("phantom");
    if (leftover) verdict.kinds.push_back("leftover");
    if (torn) verdict.kinds.push_back("torn");
    if (verdict.kinds.empty()) verdict.kinds.push_back("other");
    // Here a free-block difference only adds to the report, since the state has already failed.
    if (state.freeBlocks != nearer.freeBlocks) {
      report += "free blocks (log's included) " +
                std::to_string(state.freeBlocks) + ", that reference has " +
                std::to_string(nearer.freeBlocks) + "\n";
    }
  }
  // The checker fails a state in either branch.
  if (!state.checkerClean) {
    verdict.kinds.push_back("checker");
    report += firstLines(state.checkerReport, 20);
  }
  verdict.passed = verdict.kinds.empty();
  if (!verdict.passed) verdict.report = report;
  return verdict;
}
