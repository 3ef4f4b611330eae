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
// fromImageDirectory is set) and appends the records it yields. False only
// when "/flash/var/pdb/" cannot be opened.
bool scanImages(Repository& repository, const std::string& directory,
                bool fromImageDirectory);
// Completes one record from its repository directory and schedule file.
void loadEntry(InstalledPackage* record);
// Reads a depends, provides or conflicts file into list.
bool readList(const std::string& path, std::vector<Dependency>* list,
              bool withOrder);
// The name with every byte dropped that is not an ASCII letter, digit or "-".
std::string sanitisedName(const std::string& name);
// "/ram/pdb/" + sanitisedName(name) + "/schedule"
std::string schedulePath(const std::string& name);

#endif  // REPO_REPOSITORY_LOADER_H_
