#include "staging/manifest.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "staging/file_copy.h"
#include "staging/paths.h"

namespace {

bool isMove(ManifestOp kind) {
  return kind == ManifestOp::Move || kind == ManifestOp::StagedMove;
}

// A StagedMove is the only record of its temporary file, so dropping the
// entry must take the file with it.
void deleteStagedFile(const ManifestEntry& entry) {
  if (entry.kind == ManifestOp::StagedMove) unlink(entry.argument.c_str());
}

// Deletes a file, or the plain entries of a directory and then the directory
// itself. Hidden files and subdirectories are left, and with them the
// directory: they belong to no package file list.
void removePath(const std::string& path) {
  if (unlink(path.c_str()) == 0 || errno != EISDIR) return;
  if (DIR* dir = opendir(path.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (name[0] == '\0' || name[0] == '.') continue;
      unlink((path + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

void makeLink(const std::string& path, const std::string& target) {
  makeDirs(parentDir(path));
  unlink(path.c_str());
  if (symlink(target.c_str(), path.c_str()) != 0) perror("symlink");
}

void moveIntoPlace(const std::string& path, const std::string& source,
                   bool showProgress) {
  makeDirs(parentDir(path));
  if (rename(source.c_str(), path.c_str()) == 0) return;
  if (errno == EXDEV) {
    // Across file systems the file is copied; copyFile reports its failure.
    copyFile(source, path, showProgress);
    return;
  }
  perror("rename");
}

}  // namespace

void Manifest::setEntry(const std::string& path, ManifestOp kind,
                        const std::string& argument) {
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

void commitManifest(Manifest& manifest, bool showProgress) {
  if (manifest.empty()) return;
  bool anyMove = false;
  // Removals come first so that a directory emptied here is re-created by a
  // move into it below, and links may name files that the moves put in place.
  for (const auto& item : manifest.entries()) {
    const ManifestEntry& entry = item.second;
    switch (entry.kind) {
      case ManifestOp::Remove:
        removePath(item.first);
        break;
      case ManifestOp::Link:
        makeLink(item.first, entry.argument);
        break;
      case ManifestOp::Move:
      case ManifestOp::StagedMove:
        anyMove = true;
        break;
    }
  }
  if (anyMove) {
    // Staged content must be on disk before any rename makes it visible: a
    // power cut must not leave a renamed but empty file.
    sync();
    for (const auto& item : manifest.entries()) {
      if (isMove(item.second.kind)) {
        moveIntoPlace(item.first, item.second.argument, showProgress);
      }
    }
  }
  sync();
}

void cancelManifest(Manifest& manifest) {
  for (const auto& item : manifest.entries()) deleteStagedFile(item.second);
  manifest.clear();
}
