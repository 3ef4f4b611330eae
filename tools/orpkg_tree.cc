/*
 * Collects a directory tree's metadata with opendir, readdir and lstat. walkTree checks that the
 * root is a directory, clears the output and hands off to walkDirectory. walkDirectory lists one
 * directory's names in sorted order, records each entry, and recurses into a subdirectory right
 * after appending it. The first failure stops the walk with its message in *error, and entries
 * keeps what was gathered up to that point.
 */
#include "tools/orpkg_tree.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The st_mode file-type bits; the helpers below compare them with the usual regular, directory and
// symbolic-link codes.
constexpr uint32_t kTypeMask = 0xF000;

// Owns an open directory stream.
class DirHandle {
 public:
  // dir_ is null when opendir fails; callers test get() before reading.
  explicit DirHandle(const std::string& path) : dir_(opendir(path.c_str())) {}
  ~DirHandle() {
    if (dir_ != nullptr) closedir(dir_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

std::string systemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

bool listDirectory(const std::string& path, std::vector<std::string>* names,
                   std::string* error) {
  DirHandle dir(path);
  if (dir.get() == nullptr) {
    *error = systemError("cannot read directory", path);
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on an error; clearing errno first is the only way
    // to tell them apart.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        *error = systemError("cannot read directory", path);
        return false;
      }
      break;
    }
    const std::string name = entry->d_name;
    // Skipping these keeps the recursion from looping into the same directory or its parent.
    if (name == "." || name == "..") continue;
    names->push_back(name);
  }
  // readdir order depends on the file system; sorting makes it fixed. std::string compares bytes
  // as unsigned, so "B" sorts before "a".
  std::sort(names->begin(), names->end());
  return true;
}

bool readLink(const std::string& path, uint64_t expected, std::string* target,
              std::string* error) {
  // Links may be longer than st_size claims on some file systems; grow until
  // the result fits.
  std::string buffer(expected + 1 > 256 ? expected + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = readlink(path.c_str(), &buffer[0], buffer.size());
    if (n < 0) {
      *error = systemError("cannot read link", path);
      return false;
    }
    // readlink neither adds a NUL nor reports truncation; a result as long as the buffer may be
    // cut, so the buffer doubles and the call repeats.
    if (static_cast<size_t>(n) < buffer.size()) {
      target->assign(buffer.data(), static_cast<size_t>(n));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool walkDirectory(const std::string& hostDir, const std::string& prefix,
                   std::vector<TreeEntry>* entries, std::string* error) {
  std::vector<std::string> names;
  if (!listDirectory(hostDir, &names, error)) return false;
  for (const std::string& name : names) {
    TreeEntry entry;
    // At the top level the prefix is empty, giving "bin" rather than "/bin"; one level down it
    // gives "bin/x".
    entry.name = prefix.empty() ? name : prefix + "/" + name;
    entry.hostPath = hostDir + "/" + name;
    struct stat st;
    // lstat rather than stat, so a symbolic link is recorded as itself and never followed, even
    // when it points at a directory.
    if (lstat(entry.hostPath.c_str(), &st) != 0) {
      *error = systemError("cannot read", entry.hostPath);
      return false;
    }
    entry.mode = static_cast<uint32_t>(st.st_mode) & 0xFFFF;
    if (isRegularMode(entry.mode)) {
      entry.size = static_cast<uint64_t>(st.st_size);
    } else if (isSymlinkMode(entry.mode)) {
      if (!readLink(entry.hostPath, static_cast<uint64_t>(st.st_size),
                    &entry.linkTarget, error)) {
        return false;
      }
      // A link's size is its target length, matching what TreeEntry.size promises.
      entry.size = entry.linkTarget.size();
    } else if (!isDirectoryMode(entry.mode)) {
      *error =
          "not a regular file, directory or symbolic link: " + entry.hostPath;
      return false;
    }
    const bool isDir = isDirectoryMode(entry.mode);
    // Copied before entry is moved into the vector, since the moved-from entry may no longer hold
    // them.
    const std::string hostPath = entry.hostPath;
    const std::string relative = entry.name;
    entries->push_back(std::move(entry));
    // The directory is already appended, so it precedes its contents; recursion depth follows tree
    // depth.
    if (isDir && !walkDirectory(hostPath, relative, entries, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool isRegularMode(uint32_t mode) { return (mode & kTypeMask) == 0x8000; }
bool isDirectoryMode(uint32_t mode) { return (mode & kTypeMask) == 0x4000; }
bool isSymlinkMode(uint32_t mode) { return (mode & kTypeMask) == 0xA000; }

bool walkTree(const std::string& root, std::vector<TreeEntry>* entries,
              std::string* error) {
  struct stat st;
  // stat follows links here, so a root that is a symbolic link to a directory is accepted.
  if (stat(root.c_str(), &st) != 0) {
    *error = systemError("cannot read tree", root);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = "not a directory: " + root;
    return false;
  }
  // Cleared so that a second call does not append to an earlier walk.
  entries->clear();
  return walkDirectory(root, std::string(), entries, error);
}
