/*
 * Marks every record that is not always kept and has no recent enough "system" minimum for
 * uninstall, between two scheduled-action passes; only the second pass's result is returned.
 */
#include "main/cleanup_run.h"

#include "policy/scheduled_actions.h"
#include "repo/repository.h"

namespace {

// One below the code of 3.22 final: 3.22 alpha, beta and release-candidate
// minimums are too old.
const uint32_t kOldestKeptSystem = 0x031665FF;

bool alwaysKept(const InstalledPackage& record) {
  return record.isBundle || record.name == "system" || record.name == "zembo" ||
         record.name == "disk-drivers";
}

bool needsRecentSystem(const InstalledPackage& record) {
  for (const Dependency& dependency : record.depends) {
    // The minimum must be strictly above kOldestKeptSystem: 0x03166600 passes, while 0x031665FF or
    // any lower code does not.
    if (dependency.name == "system" &&
        dependency.minVersion > kOldestKeptSystem)
      return true;
  }
  return false;
}

}  // namespace

bool cleanupRun(Repository& repository, Manifest& manifest) {
  applyScheduledActions(repository, manifest, 0);
  for (InstalledPackage* record : repository.packages) {
    if (alwaysKept(*record) || needsRecentSystem(*record)) continue;
    record->action = kActionUninstall;
  }
  return applyScheduledActions(repository, manifest, 1);
}
