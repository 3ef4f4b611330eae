// Path helpers shared by the staging area and the commit.
#ifndef STAGING_PATHS_H_
#define STAGING_PATHS_H_

#include <string>
#include <vector>

// The path without its trailing slashes; a path of slashes only stays "/".
std::string withoutTrailingSlashes(const std::string& path);
// Trailing slashes removed, then the directory part as POSIX dirname gives it:
// "/" for "/x", "." for "x" or "".
std::string parentDir(const std::string& path);
// Whether parentDir can climb no further: "/" or ".".
bool isTopDir(const std::string& dir);
// mkdir -p with mode 0777 (the umask applies); errors are not reported.
void makeDirs(const std::string& path);
// The names in dir that do not begin with "." (no "." or "..", no hidden
// file): what a package's files can be. Empty when dir cannot be read.
std::vector<std::string> plainEntriesOf(const std::string& dir);
// The target of the symbolic link at path; empty when it is none.
std::string readLinkTarget(const std::string& path);

#endif  // STAGING_PATHS_H_
