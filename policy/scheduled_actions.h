// Carrying out the enable, disable and uninstall requests on installed
// packages, in two parts: planScheduledActions turns the requests (the
// records' action fields) into a consistent plan and decides nothing else,
// stageScheduledPlan stages that plan in the flow's Manifest, and
// applyScheduledActions does both. enablePackages is the plan's last step,
// also used directly by the upgrade run. Nothing is written to flash here:
// every change is a Manifest entry.
#ifndef POLICY_SCHEDULED_ACTIONS_H_
#define POLICY_SCHEDULED_ACTIONS_H_

#include <cstdint>
#include <vector>

class InstalledPackage;
class Manifest;
class Repository;

// The records a plan changes, in the order they are changed: first every
// record to uninstall or disable (by its action), from the end of the list to
// its start, then those to enable, each after what it needs. The records are
// the repository's; staging the plan deletes the uninstalled ones.
struct ScheduledPlan {
  std::vector<InstalledPackage*> removals;
  std::vector<InstalledPackage*> toEnable;

  bool empty() const { return removals.empty() && toEnable.empty(); }
};

// Settles the records' requests into a plan. Only the records' actions
// change: the list, the rest of each record and every file stay as they are.
// Empty when there is nothing to do, and when the plan would leave nothing
// active (then every action is reset). reportLevel 0 is silent; from 1 the
// plan's warnings are printed.
ScheduledPlan planScheduledActions(Repository& repository,
                                   uint32_t reportLevel);

// Stages plan, made from repository's records with nothing changed since:
// state files and removals in the Manifest, each record's new state in
// memory. Uninstalled records leave the repository and are destroyed.
// reportLevel 1 reports enabling and disabling, 2 also uninstalling.
void stageScheduledPlan(Repository& repository, Manifest& manifest,
                        const ScheduledPlan& plan, uint32_t reportLevel);

// Plans and stages. True when at least one record was uninstalled, disabled
// or enabled; false when the plan was empty.
bool applyScheduledActions(Repository& repository, Manifest& manifest,
                           uint32_t reportLevel);

// Enables every record of list, in order: stages its state files and clears
// disabled and action.
void enablePackages(Repository& repository, Manifest& manifest,
                    const std::vector<InstalledPackage*>& list,
                    uint32_t reportLevel);

#endif  // POLICY_SCHEDULED_ACTIONS_H_
