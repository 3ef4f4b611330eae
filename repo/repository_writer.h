// Recording a package in its repository directory, and removing an entry
// with every file it owns. Nothing is written to flash here: each file is
// staged and each removal scheduled in the Manifest, so the whole
// installation takes effect at the commit or not at all.
#ifndef REPO_REPOSITORY_WRITER_H_
#define REPO_REPOSITORY_WRITER_H_

#include <string>
#include <vector>

#include "repo/package.h"

class Manifest;
struct Console;

// Stages the meta files and the state files of package. False (after the
// failure has been reported on console) when a meta file could not be
// written.
bool writeEntry(Console& console, const InstalledPackage& package,
                Manifest& manifest);
// Schedules the removal of the package's files, its repository directory and
// image (and the boot image it installed); empties files, clears action.
void removeEntry(InstalledPackage* package, Manifest& manifest);

#endif  // REPO_REPOSITORY_WRITER_H_
