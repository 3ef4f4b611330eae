// The flows that work on the opened repository, each turning its outcome
// into the process exit status (main/exit_status.h). The entry point
// chooses one of them. Each flow that writes the post-install log owns it
// for its run.
#ifndef MAIN_INSTALL_FLOWS_H_
#define MAIN_INSTALL_FLOWS_H_

#include "policy/install_flags.h"

class Repository;

int listingFlow(Repository& repository);
int cleanupFlow(Repository& repository);
// Installs the package or bundle piped into standard input.
int standardInputFlow(Repository& repository, InstallFlags flags);
// The default flow. With commitNow false ("--safe") the Manifest is saved to
// "/ram/MANIFEST" instead of being committed.
int upgradeFlow(Repository& repository, InstallFlags flags, bool commitNow);

// Stands in for the cleanup, standard-input and upgrade flows when a file of
// the repository could not be read: nothing is applied, staged, committed or
// saved, and the post-install log keeps the errors the loader printed.
// Returns 1 for the standard-input flow (its package was not installed), 0
// for the others (like any failed run of them).
int unreadableRepositoryFlow(Repository& repository, bool fromStdin);

#endif  // MAIN_INSTALL_FLOWS_H_
