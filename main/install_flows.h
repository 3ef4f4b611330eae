// The flows that work on the opened repository, each turning its outcome
// into the process exit status. The entry point chooses one of them.
#ifndef MAIN_INSTALL_FLOWS_H_
#define MAIN_INSTALL_FLOWS_H_

#include "policy/install_flags.h"

class Repository;

// Exit status when the staged changes would not fit on flash.
constexpr int kNoSpaceStatus = 28;

int listingFlow(Repository& repository);
int cleanupFlow(Repository& repository);
// Installs the package or bundle piped into standard input.
int standardInputFlow(Repository& repository, InstallFlags flags);
// The default flow. With commitNow false ("--safe") the Manifest is saved to
// "/ram/MANIFEST" instead of being committed.
int upgradeFlow(Repository& repository, InstallFlags flags, bool commitNow);

#endif  // MAIN_INSTALL_FLOWS_H_
