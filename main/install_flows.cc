#include "main/install_flows.h"

#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/post_log.h"
#include "main/cleanup_run.h"
#include "main/exit_status.h"
#include "main/stream_install_run.h"
#include "main/upgrade_run.h"
#include "policy/scheduled_actions.h"
#include "repo/package_listing.h"
#include "repo/repository.h"
#include "staging/device_paths.h"
#include "staging/manifest.h"
#include "staging/manifest_file.h"
#include "staging/staging_area.h"

namespace {

void stageChangedMarker(Manifest& manifest) {
  stageText(manifest, kChangedMarkerPath, 1, std::string());
}

bool sameEntries(const Manifest::Entries& a, const Manifest::Entries& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    if (i->first != j->first || i->second.kind != j->second.kind ||
        i->second.argument != j->second.argument)
      return false;
  }
  return true;
}

}  // namespace

int listingFlow(Repository& repository) {
  showPackages(repository);
  return kExitDone;
}

int cleanupFlow(Repository& repository) {
  Manifest manifest;
  cleanupRun(repository, manifest);
  printCallFailures(commitManifest(manifest, false));
  return kExitDone;
}

int standardInputFlow(Repository& repository, InstallFlags flags) {
  PostLog postLog;
  Manifest manifest;
  applyScheduledActions(repository, manifest, 1);

  // The copy of the package waits in the staging directory until the commit
  // moves it to the package's repository directory; a run that dies leaves
  // it to the start-up sweep, never as an entry of the repository.
  std::string imageCopy;
  std::ofstream image = makeFlashTemporary(manifest, &imageCopy);
  if (!image.is_open()) {
    printf("ERROR: could not open image\n");
    fflush(stdout);
    // The scheduled-action pass may have staged state files already.
    cancelManifest(manifest);
    return kExitNoImageCopy;
  }
  UserChoices userChoices;
  const Manifest::Entries beforeRun = manifest.entries();
  const size_t messagesBefore = repository.console.messages.size();
  const StreamInstallResult run = streamInstallRun(
      repository, manifest, std::cin, flags | install_flag::allowUpgrade,
      userChoices, image.rdbuf());
  // The exit status: the run's, unless a later step fails.
  int status = run.status;
  image.close();
  // Most refusals explain themselves; a stream cut short before its header
  // was complete, or a bundle refused for its own form, does not, and a
  // failed install must never pass without a word.
  if (status != kStreamInstalled &&
      repository.console.messages.size() == messagesBefore)
    printError(repository.console, "installation failed: broken package");
  // A package that already stood installed at this version stages nothing;
  // its copy must not replace the installed image unless a reinstall was
  // asked for.
  const bool installedAnew = !sameEntries(beforeRun, manifest.entries()) ||
                             (flags & install_flag::allowReinstall) != 0;
  const bool imageKept = !run.repoDir.empty() && installedAnew;

  if (status == kStreamInstalled && imageKept && image.fail()) {
    // A package kept as its image must not be recorded with a cut-off copy.
    printError(repository.console, "could not write image");
    status = kStreamUnusable;
  }
  if (status == kStreamInstalled && imageKept) {
    // From here the Manifest owns the copy: a cancel deletes it.
    const std::string imagePath = run.repoDir + "image";
    if (run.bootImage) {
      manifest.setEntry(kBootImagePath, ManifestOp::StagedMove, imageCopy);
      manifest.addLink(imagePath, kBootImagePath);
    } else {
      manifest.setEntry(imagePath, ManifestOp::StagedMove, imageCopy);
    }
  } else {
    unlink(imageCopy.c_str());
  }
  if (status == kStreamInstalled) {
    // Only a real change is announced.
    if (!manifest.empty()) stageChangedMarker(manifest);
    // A file staged in "/ram" because the flash was nearly full is copied
    // onto the flash at the commit; it must fit there.
    if (!hasEnoughSpace(manifest)) {
      printError(repository.console, "not enough space for upgrade");
      status = kExitNoSpace;
    }
  }
  if (status == kStreamInstalled) {
    printCallFailures(commitManifest(manifest, false));
  } else {
    // Neither the refused package's files nor the removal of the package it
    // was to replace may take effect.
    cancelManifest(manifest);
  }

  postLog.write(repository.console);
  return status;
}

int unreadableRepositoryFlow(Repository& repository, bool fromStdin) {
  PostLog postLog;
  postLog.write(repository.console);
  if (fromStdin) return kStreamUnusable;
  return kExitDone;
}

int upgradeFlow(Repository& repository, InstallFlags flags, bool commitNow) {
  PostLog postLog;
  Manifest manifest;
  applyScheduledActions(repository, manifest, 1);
  std::vector<Package> installed = upgradeRun(
      repository, manifest, flags | install_flag::allowUpgrade, postLog);

  ExitStatus status = kExitDone;
  if (!(flags & install_flag::allowReinstall) && !hasEnoughSpace(manifest)) {
    printError(repository.console, "not enough space for upgrade");
    cancelManifest(manifest);
    installed.clear();
    status = kExitNoSpace;
  }
  for (const Package& package : installed)
    printInfo(repository.console, "installed %s", fullName(package).c_str());

  if (!manifest.empty()) {
    stageChangedMarker(manifest);
    if (commitNow) {
      printCallFailures(commitManifest(manifest, false));
    } else {
      const FileStatus saved = writeManifestFile(manifest, kSavedManifestPath);
      if (!saved.ok()) {
        // A later "--commit" must never carry out half an upgrade: without
        // a whole MANIFEST the staged files go.
        printSystemError(kSavedManifestPath, saved.errorNumber());
        cancelManifest(manifest);
        status = kExitManifestNotSaved;
      }
    }
  }
  postLog.write(repository.console);
  return status;
}
