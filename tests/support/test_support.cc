/*
 * Test file helpers built on POSIX calls. makeTempDirectory creates a unique directory with
 * mkdtemp, and ScratchDir owns one such directory and deletes it recursively with removeTree when
 * destroyed. writeFile creates missing parent directories before writing.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

std::string makeTempDirectory(const std::string& prefix) {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" +
      prefix + ".XXXXXX";
  // mkdtemp rewrites the XXXXXX in pattern in place, so returning pattern yields the name that was
  // actually created.
  return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

ScratchDir::ScratchDir() : path_(makeTempDirectory("orvtest")) {}

ScratchDir::~ScratchDir() {
  // An empty path means creation failed and there is nothing to remove.
  if (!path_.empty()) removeTree(path_);
}

std::string ScratchDir::at(const std::string& relative) const {
  return path_ + "/" + relative;
}

// Creates each prefix that ends just before a '/', starting at index 1 so a leading '/' never
// gives an empty name. Errors such as an existing directory are ignored. For "a/b/c" it makes "a"
// and "a/b", never "c".
static void makeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

bool writeFile(const std::string& path, const std::string& content) {
  makeParents(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  // Closing first flushes the stream, so a write error during the flush is reflected in fail().
  return !out.fail();
}

// A file that cannot be opened reads back as an empty string, the same result as an empty file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat, so a dangling symbolic link still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void removeTree(const std::string& path) {
  struct stat st;
  // lstat keeps symbolic links to directories from being followed; they are unlinked like files.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        removeTree(path + "/" + name);
      }
      closedir(dir);
    }
    // Children are removed first because rmdir only removes empty directories; failures are
    // ignored throughout.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}
