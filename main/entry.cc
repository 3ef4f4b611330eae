#include "main/entry.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "main/command_line.h"
#include "main/exit_status.h"
#include "main/install_flows.h"
#include "main/saved_manifest.h"
#include "package/repository_open.h"
#include "repo/device_mode.h"
#include "repo/repository.h"
#include "staging/device_paths.h"
#include "staging/recovery.h"

int installerMain(int argc, char** argv) {
  // Before anything else, whatever the arguments: the mode belongs to the
  // router the installer runs on, not to a root it is asked to change into.
  const DeviceMode device = loadDeviceMode();
  Repository& repository = Repository::instance();
  repository.device = device;

  // The emulated board has no flash to install onto; it must not even look
  // at its arguments.
  const char* board = getenv("board");
  if (board != nullptr && strcmp(board, "qemu_p9") == 0) return kExitDone;

  CommandLine commandLine;
  switch (parseCommandLine(argc, argv, &commandLine)) {
    case CommandAction::Usage:
      printf("%s\n", kUsageLine);
      return kExitDone;
    case CommandAction::Commit:
      printCallFailures(recoverStaging(kSavedManifestPath));
      commitSavedManifest(kSavedManifestPath);
      return kExitDone;
    case CommandAction::Cancel:
      printCallFailures(recoverStaging(kSavedManifestPath));
      cancelSavedManifest(kSavedManifestPath);
      return kExitDone;
    case CommandAction::Run:
      break;
  }

  // Going on in the old root would read and write the running system's
  // flash instead of the one asked for, so a failed root change ends the run.
  if (!commandLine.root.empty() && chroot(commandLine.root.c_str()) != 0) {
    printSystemError("chroot", errno);
    return kExitNoRoot;
  }
  if (chdir("/") != 0) printSystemError("chdir", errno);
  // A commit cut short by a power cut is finished before anything reads
  // the repository, and staged files that nothing will commit go.
  printCallFailures(recoverStaging(kSavedManifestPath));

  const char* arch = getenv("arch");
  const std::string architecture = arch != nullptr ? arch : "i386";
  openRepository(repository, commandLine.quiet, architecture);
  // A record read only in part can be neither replaced nor removed safely,
  // and the others' dependencies cannot be judged without it: of the flows,
  // only the listing runs then.
  if (!commandLine.show && !repository.unreadablePaths.empty())
    return unreadableRepositoryFlow(repository, commandLine.fromStdin);

  if (commandLine.show) return listingFlow(repository);
  if (commandLine.cleanup) return cleanupFlow(repository);
  if (commandLine.fromStdin) {
    return standardInputFlow(repository, commandLine.installFlags);
  }
  return upgradeFlow(repository, commandLine.installFlags,
                     commandLine.commitNow);
}
