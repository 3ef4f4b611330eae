// Carrying out the enable, disable and uninstall requests on installed
// packages: applyScheduledActions turns the requests (the records' action
// fields) into a consistent plan and stages it in the flow's Manifest;
// enablePackages is its last step, also used directly by the upgrade run.
// Nothing is written to flash here: every change is a Manifest entry.
#ifndef POLICY_SCHEDULED_ACTIONS_H_
#define POLICY_SCHEDULED_ACTIONS_H_

#include <cstdint>
#include <vector>

class InstalledPackage;
class Manifest;
class Repository;

// True when at least one record was uninstalled, disabled or enabled; false
// when there was nothing to do or the plan would have left nothing active
// (then every action is reset and nothing is staged). Uninstalled records
// leave the repository and are destroyed. reportLevel 0 is silent, 1 reports
// enabling, disabling and the plan's warnings, 2 also uninstalling.
bool applyScheduledActions(Repository& repository, Manifest& manifest,
                           uint32_t reportLevel);

// Enables every record of list, in order: stages its state files and clears
// disabled and action.
void enablePackages(Repository& repository, Manifest& manifest,
                    const std::vector<InstalledPackage*>& list,
                    uint32_t reportLevel);

#endif  // POLICY_SCHEDULED_ACTIONS_H_
