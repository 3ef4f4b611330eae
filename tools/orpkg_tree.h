// The directory-tree walk behind "orpkg build": every entry below a root
// directory, named relative to it ("bin", "bin/x"), in a fixed order so that
// the same tree always gives the same package. Only the entries' metadata is
// collected; file contents are read later, one file at a time.
#ifndef TOOLS_ORPKG_TREE_H_
#define TOOLS_ORPKG_TREE_H_

#include <cstdint>
#include <string>
#include <vector>

struct TreeEntry {
  std::string name;        // relative to the root, '/' separated
  std::string hostPath;    // where to read it on this machine
  uint32_t mode = 0;       // st_mode: type and permission bits
  uint64_t size = 0;       // regular file: bytes; symbolic link: target length
  std::string linkTarget;  // symbolic links only
};

bool isRegularMode(uint32_t mode);
bool isDirectoryMode(uint32_t mode);
bool isSymlinkMode(uint32_t mode);

// Collects the entries below root, depth first: in each directory the names
// sorted bytewise, a directory listed before its contents. Symbolic links are
// not followed. Fails, with one line in *error, when root is not a readable
// directory, an entry cannot be read, or an entry is neither a regular file,
// a directory nor a symbolic link.
bool walkTree(const std::string& root, std::vector<TreeEntry>* entries,
              std::string* error);

#endif  // TOOLS_ORPKG_TREE_H_
