// Names read from a package file end up in paths ("/flash/var/pdb/<name>",
// "/flash/x/<name>", the files under "/flash") and in line-based text files
// on flash (meta files, the MANIFEST). A package file is untrusted, so each
// such name is checked before it is used.
#ifndef PACKAGE_PACKAGE_NAMES_H_
#define PACKAGE_PACKAGE_NAMES_H_

#include <string>

// A package name is usable when it is not empty, ".", or "..", and holds no
// "/", blank or control byte.
bool isUsablePackageName(const std::string& name);

// A file name inside a package's archive is usable when it is not empty, has
// no ".." component, and holds no blank or control byte (line breaks
// included), so its target stays under "/flash" and fits a line of our files.
bool isUsableArchiveName(const std::string& name);

#endif  // PACKAGE_PACKAGE_NAMES_H_
