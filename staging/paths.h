// Path helpers shared by the staging area and the commit.
#ifndef STAGING_PATHS_H_
#define STAGING_PATHS_H_

#include <string>

// Trailing slashes removed, then the directory part as POSIX dirname gives it:
// "/" for "/x", "." for "x" or "".
std::string parentDir(const std::string& path);
// mkdir -p with mode 0777 (the umask applies); errors are not reported.
void makeDirs(const std::string& path);

#endif  // STAGING_PATHS_H_
