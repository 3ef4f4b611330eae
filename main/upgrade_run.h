// The default flow's work: find the package files downloaded onto the
// router, pick and order the ones to install, install them one after another,
// keep each as its repository image where it asks for that, and re-enable
// what served a name before. Everything is staged in the Manifest; any
// failure cancels everything staged so far.
#ifndef MAIN_UPGRADE_RUN_H_
#define MAIN_UPGRADE_RUN_H_

#include <string>
#include <vector>

#include "policy/install_flags.h"
#include "repo/package.h"

class Manifest;
class PostLog;
class Repository;

// Appends the usable package files of directory (its path ends with "/").
// Broken files are reported and left out. The caller owns the records and
// their members.
void scanPackageDir(Repository& repository, const std::string& directory,
                    std::vector<PackageFile*>* list);

// Returns copies of the installed packages in installation order; empty when
// nothing was installed or the run failed (the Manifest is then cancelled).
// With packages to install, the old post-install log is taken over first.
std::vector<Package> upgradeRun(Repository& repository, Manifest& manifest,
                                InstallFlags flags, PostLog& postLog);

#endif  // MAIN_UPGRADE_RUN_H_
