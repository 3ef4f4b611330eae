/*
 * Scans the repository root first; if that scan fails, the repository is noted as unopened and
 * nothing more is loaded. A failed scan of the image directory is only noted, and the entries are
 * still loaded.
 */
#include "package/repository_open.h"

#include "package/image_records.h"
#include "repo/repository.h"
#include "repo/repository_loader.h"
#include "staging/device_paths.h"

void openRepository(Repository& repository, bool quiet,
                    const std::string& architecture) {
  repository.console.quiet = quiet;
  repository.architecture = architecture;
  int openError = 0;
  if (!scanImages(repository, kRepositoryRoot, false, &openError)) {
    noteRepositoryUnopened(repository, openError);
    return;
  }
  if (!scanImages(repository, kImageDirectory, true, &openError))
    noteUnreadable(repository, kRepositoryRoot, openError);
  loadEntries(repository);
}
