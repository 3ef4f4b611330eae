#include "main/saved_manifest.h"

#include <unistd.h>

#include <cstdio>

#include "console/console.h"
#include "staging/manifest.h"
#include "staging/manifest_file.h"
#include "staging/staging_area.h"

void commitSavedManifest(const std::string& manifestPath) {
  Manifest manifest;
  // A damaged file still yields the entries before the damage; those are
  // committed like a whole file.
  readManifestFile(manifest, manifestPath);
  printf("finishing install... ");
  fflush(stdout);
  printCallFailures(commitManifest(manifest, true));
  // The spinner leaves its last character standing; rub it out.
  printf("\b \n");
  fflush(stdout);
}

void cancelSavedManifest(const std::string& manifestPath) {
  Manifest manifest;
  readManifestFile(manifest, manifestPath);
  // The file does not say which moves were staged, so its moves load as plain
  // moves and cancelManifest alone would leave every staged temporary file
  // behind for good. A move whose source has the staging temporary name was
  // staged by the saved run: nothing else owns that file, so it goes.
  // Any other source (a package file, a repository image) is left alone.
  for (const auto& entry : manifest.entries()) {
    const ManifestEntry& operation = entry.second;
    if (operation.kind == ManifestOp::Move &&
        isStagingTempFile(operation.argument)) {
      unlink(operation.argument.c_str());
    }
  }
  cancelManifest(manifest);
  unlink(manifestPath.c_str());
}
