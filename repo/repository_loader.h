// Loading the repository from flash. Each installed package has a directory
// "/flash/var/pdb/<name>/" holding either its whole package file ("image") or
// meta files ("version", "deps", "provides", "conflicts", "bundle", "files"),
// plus the state files "enabled" and "disabled". Requests from the rest of the
// system arrive as "/ram/pdb/<sanitised name>/schedule". Repository::open
// (defined with the loader) runs scanImages and loadEntry over all of them.
#ifndef REPO_REPOSITORY_LOADER_H_
#define REPO_REPOSITORY_LOADER_H_

#include <string>
#include <vector>

#include "repo/package.h"

class Repository;

// Reads the image of every "/flash/var/pdb/" entry (from directory when
// fromImageDirectory is set) and appends the records it yields. False, with
// *openError set to the error number, only when "/flash/var/pdb/" cannot be
// opened. An image that is there but cannot be read, and a failed read of
// the directory, are reported and recorded in the repository.
bool scanImages(Repository& repository, const std::string& directory,
                bool fromImageDirectory, int* openError);
// Completes one record from its repository directory and schedule file. A
// malformed meta file schedules the record's removal; a file that cannot be
// opened or read schedules nothing and is reported and recorded in the
// repository instead.
void loadEntry(Repository& repository, InstalledPackage* record);

// How reading a depends, provides or conflicts file ended. A missing file is
// an empty list, read.
enum class ListRead { kRead, kMalformed, kUnreadable };
// Reads a depends, provides or conflicts file into list; entries read before
// a failure stay in it. kUnreadable has been reported and recorded in the
// repository.
ListRead readList(Repository& repository, const std::string& path,
                  std::vector<Dependency>* list, bool withOrder);
// The name with every byte dropped that is not an ASCII letter, digit or "-".
std::string sanitisedName(const std::string& name);
// "/ram/pdb/" + sanitisedName(name) + "/schedule"
std::string schedulePath(const std::string& name);

#endif  // REPO_REPOSITORY_LOADER_H_
