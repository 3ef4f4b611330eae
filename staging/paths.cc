#include "staging/paths.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

std::string withoutTrailingSlashes(const std::string& path) {
  const std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.substr(0, 1);
  return path.substr(0, end + 1);
}

std::string parentDir(const std::string& path) {
  // Trailing slashes go first, so "/a/b/" has the parent "/a"; a path of
  // slashes only has nothing left and, like an empty one, gives ".".
  std::string::size_type end = path.find_last_not_of('/');
  if (end == std::string::npos) return ".";
  std::string::size_type slash = path.rfind('/', end);
  if (slash == std::string::npos) return ".";
  // Slashes between the parent and the last component belong to neither.
  std::string::size_type parentEnd = path.find_last_not_of('/', slash);
  if (parentEnd == std::string::npos) return "/";
  return path.substr(0, parentEnd + 1);
}

bool isTopDir(const std::string& dir) { return dir == "/" || dir == "."; }

void makeDirs(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return;
  std::string parent = parentDir(path);
  // A parent as long as the path itself would be asked for again and again.
  if (parent.size() >= path.size()) return;
  makeDirs(parent);
  mkdir(path.c_str(), 0777);
}

std::vector<std::string> plainEntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) return names;
  while (const dirent* entry = readdir(handle)) {
    if (entry->d_name[0] != '\0' && entry->d_name[0] != '.')
      names.push_back(entry->d_name);
  }
  closedir(handle);
  return names;
}

std::string readLinkTarget(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string()
                    : std::string(target, static_cast<size_t>(length));
}
