#include "main/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/command_line.h"
#include "main/saved_manifest.h"
#include "repo/repository.h"

namespace {

// Exit status of a flow this build cannot run yet.
const int kFlowUnavailable = 2;

int flowUnavailable(const char* name) {
  printf("installer: the %s flow is not available in this build\n", name);
  return kFlowUnavailable;
}

int runListing(Repository& /*repository*/) { return flowUnavailable("listing"); }

int runCleanup(Repository& /*repository*/) { return flowUnavailable("cleanup"); }

int runStandardInput(Repository& /*repository*/,
                     const CommandLine& /*commandLine*/) {
  return flowUnavailable("standard input");
}

int runUpgrade(Repository& /*repository*/, const CommandLine& /*commandLine*/) {
  return flowUnavailable("upgrade");
}

}  // namespace

int installerMain(int argc, char** argv) {
  Repository& repository = Repository::instance();

  // The emulated board has no flash to install onto; it must not even look
  // at its arguments.
  const char* board = getenv("board");
  if (board != nullptr && strcmp(board, "qemu_p9") == 0) return 0;

  CommandLine commandLine;
  switch (parseCommandLine(argc, argv, &commandLine)) {
    case CommandAction::Usage:
      printf("%s\n", kUsageLine);
      return 0;
    case CommandAction::Commit:
      commitSavedManifest(kSavedManifestPath);
      return 0;
    case CommandAction::Cancel:
      cancelSavedManifest(kSavedManifestPath);
      return 0;
    case CommandAction::Run:
      break;
  }

  // Going on in the old root would read and write the running system's
  // flash instead of the one asked for, so a failed root change ends the run.
  if (!commandLine.root.empty() && chroot(commandLine.root.c_str()) != 0) {
    perror("chroot");
    return 1;
  }
  if (chdir("/") != 0) perror("chdir");

  const char* arch = getenv("arch");
  const std::string architecture = arch != nullptr ? arch : "i386";
  repository.open(commandLine.quiet, architecture);

  if (commandLine.show) return runListing(repository);
  if (commandLine.cleanup) return runCleanup(repository);
  if (commandLine.fromStdin) return runStandardInput(repository, commandLine);
  return runUpgrade(repository, commandLine);
}
