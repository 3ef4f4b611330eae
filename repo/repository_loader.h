// Loading the repository from flash. Each installed package has a directory
// "/flash/var/pdb/<name>/" holding either its whole package file ("image") or
// meta files ("version", "deps", "provides", "conflicts", "bundle", "files"),
// plus the state files "enabled" and "disabled". Requests from the rest of the
// system arrive as "/ram/pdb/<sanitised name>/schedule". Reading the images
// needs the package reader, so the repository is opened one layer up
// (openRepository, package/repository_open.h): it reads the images first and
// then calls loadEntries.
#ifndef REPO_REPOSITORY_LOADER_H_
#define REPO_REPOSITORY_LOADER_H_

#include <functional>
#include <string>
#include <vector>

#include "repo/package.h"

class FileReadBuf;
class Repository;

// Calls visit with the name of every entry of "/flash/var/pdb/" but the
// hidden ones, in directory order. False, with *openError set to the error
// number, only when the directory cannot be opened; a failed read of it ends
// the walk and is reported and recorded in the repository.
bool forEachEntryName(Repository& repository,
                      const std::function<void(const char* name)>& visit,
                      int* openError);
// Reports that "/flash/var/pdb/" could not be opened, error being why. Not
// there: an empty repository. There but not readable: also recorded, since
// nothing about the installed packages is known.
void noteRepositoryUnopened(Repository& repository, int error);
// Completes the records read from images from their directories, then adds
// one record for every other entry, in directory order.
void loadEntries(Repository& repository);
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
// Reports a file that is there but could not be opened or read, once per
// path, and records it so that the runs know the repository is incomplete.
void noteUnreadable(Repository& repository, const std::string& path, int error);
// Reports file when it is there but could not be opened or read. True when
// it was read (or found missing) without a failure.
bool checkRead(Repository& repository, const std::string& path,
               const FileReadBuf& file);

// The name with every byte dropped that is not an ASCII letter, digit or "-".
std::string sanitisedName(const std::string& name);
// "/ram/pdb/" + sanitisedName(name) + "/schedule"
std::string schedulePath(const std::string& name);

#endif  // REPO_REPOSITORY_LOADER_H_
