#include "staging/paths.h"

#include <errno.h>
#include <sys/stat.h>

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

void makeDirs(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return;
  std::string parent = parentDir(path);
  // A parent as long as the path itself would be asked for again and again.
  if (parent.size() >= path.size()) return;
  makeDirs(parent);
  mkdir(path.c_str(), 0777);
}
