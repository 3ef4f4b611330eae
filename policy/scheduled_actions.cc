#include "policy/scheduled_actions.h"

#include <algorithm>
#include <cassert>
#include <fstream>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "console/console.h"
#include "policy/candidate_selection.h"
#include "repo/package.h"
#include "repo/package_index.h"
#include "repo/repository.h"
#include "repo/repository_writer.h"
#include "staging/manifest.h"
#include "staging/staging_area.h"

namespace {

bool staysActive(const InstalledPackage& r) {
  return !r.disabled && r.action == kActionNone;
}

bool beingEnabled(const InstalledPackage& r) {
  return r.action == kActionEnable;
}

bool isLive(const InstalledPackage& r) {
  return staysActive(r) || beingEnabled(r);
}

// A state file holds one word. Failures to stage one are not looked at: the
// record's state on flash then simply stays as it was.
void writeStateFile(Manifest& manifest, const std::string& path,
                    const char* word) {
  stageText(manifest, path, 8, std::string(word) + "\n");
}

// Record positions by a name taken from each record, in list order.
using PositionsByName = std::unordered_map<std::string, std::vector<size_t>>;

const std::vector<size_t>& positionsOf(const PositionsByName& map,
                                       const std::string& name) {
  static const std::vector<size_t> kNone;
  const auto found = map.find(name);
  return found == map.end() ? kNone : found->second;
}

// The planning passes change records' actions only: the list, and the names
// and lists the index is built from, stay as they are until the plan is
// staged, so one index serves them all.

// A bundle is uninstalled, disabled or enabled with its members, so its
// request becomes theirs; a member's own uninstall outlasts the bundle's
// disable, and enabling the bundle asks nothing of members already enabled.
void spreadBundleRequests(Repository& repository, const PackageIndex& index) {
  for (InstalledPackage* m : repository.packages) {
    if (m->bundle.name.empty()) continue;
    const InstalledPackage* b = index.find(m->bundle.name);
    if (b == nullptr) continue;
    switch (b->action) {
      case kActionUninstall:
        m->action = kActionUninstall;
        break;
      case kActionDisable:
        if (m->action != kActionUninstall) m->action = kActionDisable;
        break;
      case kActionEnable:
        if (m->disabled) m->action = kActionEnable;
        break;
      default:
        break;
    }
  }
}

// No request may take away what a record that stays or becomes active
// needs: such a request is cancelled, and a disabled record it needs is
// enabled.
void keepWhatLiveRecordsNeed(Repository& repository, const PackageIndex& index,
                             uint32_t level) {
  for (size_t i = 0; i < repository.packages.size(); ++i) {
    InstalledPackage* r = repository.packages[i];
    if (isLive(*r)) requireDependencies(repository, index, r, level);
  }
}

// Of two records that would be active together and exclude each other, one
// gives way. Each record is weighed against the others in list order; only
// those the index names as rivals can exclude it or be excluded by it, so the
// others are passed over.
void settleConflicts(Repository& repository, const PackageIndex& index,
                     uint32_t level) {
  PackageList& packages = repository.packages;
  std::vector<size_t> rivals;
  for (size_t i = 0; i < packages.size(); ++i) {
    InstalledPackage* a = packages[i];
    if (!isLive(*a)) continue;
    index.findRivals(i, &rivals);
    for (size_t j : rivals) {
      InstalledPackage* b = packages[j];
      if (b == a) continue;
      const bool bEnabling = b->disabled && b->action == kActionEnable;
      if (!staysActive(*b) && !bEnabling) continue;
      if (overrides(*a, *b)) {
        if (staysActive(*b)) b->action = kActionDisable;
        continue;
      }
      if (beingEnabled(*a) && overrides(*b, *a)) {
        if (staysActive(*b)) {
          b->action = kActionDisable;
          continue;
        }
        if (level >= 1) {
          printWarning(repository.console,
                       "can not enable %s: %s conflicts with it",
                       a->name.c_str(), fullName(*b).c_str());
        }
        a->action = kActionNone;
        break;
      }
    }
  }
}

// A record whose dependency nothing can serve any more is uninstalled; one
// whose providers are all disabled is disabled. The rule reads as a walk from
// the start of the list that changes the first record it applies to,
// repeated until a whole walk changes nothing. Each change moves a record
// towards uninstall, so the walks are bounded.
//
// What a record's check finds depends only on its own action and on the
// actions of the records that could serve its dependencies. So instead of
// walking from the start after each change, only the changed record and
// those depending on a name it answers to are checked again, always the
// earliest waiting record first: the same records change, in the same order,
// as with the full walks.

// Applies the rule to a; true when a's action changed.
bool settleOne(const PackageIndex& index, InstalledPackage* a) {
  for (const Dependency& d : a->depends) {
    std::vector<InstalledPackage*> providers;
    index.collectSatisfying(d, &providers, true);
    const ProviderState s = providerState(providers);
    if (s == ProviderState::Missing) {
      if (a->action != kActionUninstall) {
        a->action = kActionUninstall;
        return true;
      }
    } else if (s == ProviderState::Dormant) {
      const bool settled = a->action == kActionUninstall ||
                           a->action == kActionDisable ||
                           (a->disabled && a->action == kActionNone);
      if (!settled) {
        a->action = kActionDisable;
        return true;
      }
    }
  }
  return false;
}

void settleDependencyLoss(Repository& repository, const PackageIndex& index) {
  const PackageList& packages = repository.packages;
  PositionsByName dependents;  // dependency name -> records depending on it
  for (size_t i = 0; i < packages.size(); ++i) {
    for (const Dependency& d : packages[i]->depends) {
      std::vector<size_t>& positions = dependents[d.name];
      if (positions.empty() || positions.back() != i) positions.push_back(i);
    }
  }

  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>>
      waiting;
  std::vector<bool> isWaiting(packages.size(), true);
  for (size_t i = 0; i < packages.size(); ++i) waiting.push(i);
  const auto wait = [&](size_t i) {
    if (isWaiting[i]) return;
    isWaiting[i] = true;
    waiting.push(i);
  };
  const auto waitDependents = [&](const std::string& name) {
    for (size_t i : positionsOf(dependents, name)) wait(i);
  };

  while (!waiting.empty()) {
    const size_t i = waiting.top();
    waiting.pop();
    isWaiting[i] = false;
    InstalledPackage* a = packages[i];
    if (!settleOne(index, a)) continue;
    wait(i);
    waitDependents(a->name);
    for (const Dependency& e : a->provides) waitDependents(e.name);
  }
}

// A bundle record follows its members: one with no member left is
// uninstalled. An enabled bundle whose remaining members are all inactive is
// disabled rather than uninstalled: uninstalling it would take away the
// bundle its members refer to, and they would be uninstalled with it at the
// next start.
void followMembers(Repository& repository) {
  const PackageList& packages = repository.packages;
  PositionsByName membersOf;  // bundle name -> the records naming it
  for (size_t i = 0; i < packages.size(); ++i) {
    membersOf[packages[i]->bundle.name].push_back(i);
  }
  for (InstalledPackage* a : packages) {
    if (!a->isBundle || a->action == kActionUninstall) continue;
    bool activeMember = false;
    bool inactiveSeen = false;
    for (size_t j : positionsOf(membersOf, a->name)) {
      const InstalledPackage* m = packages[j];
      if (isPlaceholder(*m)) continue;
      if (staysActive(*m) || (m->disabled && m->action == kActionEnable)) {
        activeMember = true;
        break;
      }
      if ((m->disabled &&
           (m->action == kActionNone || m->action == kActionDisable)) ||
          (!m->disabled && m->action == kActionDisable)) {
        inactiveSeen = true;
      }
    }
    if (activeMember) continue;
    if (!inactiveSeen) {
      a->action = kActionUninstall;
    } else if (!a->disabled) {
      a->action = kActionDisable;
    } else if (a->action == kActionEnable) {
      a->action = kActionNone;
    }
  }
}

// The passes that settle the requests, in order: members take their bundle's
// request before needs are weighed, conflicts are settled among what the
// needs left live, the losses follow from what the conflicts pushed out, and
// bundles follow their members as the passes before left them.
void settleRequests(Repository& repository, uint32_t level) {
  const PackageIndex index(repository.packages);
  spreadBundleRequests(repository, index);
  keepWhatLiveRecordsNeed(repository, index, level);
  settleConflicts(repository, index, level);
  settleDependencyLoss(repository, index);
  followMembers(repository);
}

// Stages the removal of p's files and repository entry. The record stays in
// the list until dropRecords takes it out.
void uninstall(Repository& repository, Manifest& manifest, InstalledPackage* p,
               uint32_t level) {
  const std::string name = fullName(*p);
  if (level >= 2)
    setStatusLine(repository.console, "uninstalling " + name + "...");
  removeEntry(p, manifest);
  if (level >= 2) printInfo(repository.console, "uninstalled %s", name.c_str());
}

// Takes the records of gone out of the list in one sweep, the others keeping
// their order, and deletes them. (One search of the list per record would
// cost a walk of the whole list for each uninstalled package.)
void dropRecords(PackageList& packages,
                 const std::vector<InstalledPackage*>& gone) {
  if (gone.empty()) return;
  const std::unordered_set<const InstalledPackage*> doomed(gone.begin(),
                                                           gone.end());
  const size_t before = packages.size();
  packages.erase(std::remove_if(packages.begin(), packages.end(),
                                [&doomed](const InstalledPackage* r) {
                                  return doomed.count(r) != 0;
                                }),
                 packages.end());
  // Each record deleted here was in the list once and is in it no more: the
  // list owns its records, and one deleted twice or left behind in it would
  // corrupt the rest of the run.
  assert(doomed.size() == gone.size() &&
         before - packages.size() == gone.size());
  (void)before;  // read by the assert only
  for (InstalledPackage* p : gone) delete p;
}

void disable(Repository& repository, Manifest& manifest, InstalledPackage* p,
             uint32_t level) {
  const std::string name = fullName(*p);
  if (level >= 1)
    setStatusLine(repository.console, "disabling " + name + "...");
  const std::string dir = repositoryDir(p->name);
  manifest.scheduleRemoval(dir + "enabled");
  writeStateFile(manifest, dir + "disabled", p->userChoice ? "user" : "auto");
  p->disabled = true;
  p->action = kActionNone;
  if (level >= 1) printInfo(repository.console, "disabled %s", name.c_str());
}

}  // namespace

ScheduledPlan planScheduledActions(Repository& repository,
                                   uint32_t reportLevel) {
  settleRequests(repository, reportLevel);

  ScheduledPlan plan;
  PackageList& packages = repository.packages;
  // A router needs an active package; a plan that would leave none is
  // refused whole.
  if (!packages.empty() &&
      std::none_of(packages.begin(), packages.end(),
                   [](const InstalledPackage* r) { return isLive(*r); })) {
    for (InstalledPackage* r : packages) r->action = kActionNone;
    if (reportLevel >= 1) {
      printError(repository.console,
                 "can not uninstall or disable all packages");
    }
    return plan;
  }

  for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
    if ((*it)->action == kActionUninstall || (*it)->action == kActionDisable) {
      plan.removals.push_back(*it);
    }
  }
  for (InstalledPackage* r : packages) {
    if (r->action == kActionEnable) plan.toEnable.push_back(r);
  }
  selectCandidates(repository, plan.toEnable, kNoDowngradeFloor, false);
  return plan;
}

void stageScheduledPlan(Repository& repository, Manifest& manifest,
                        const ScheduledPlan& plan, uint32_t reportLevel) {
  std::vector<InstalledPackage*> uninstalled;
  for (InstalledPackage* p : plan.removals) {
    // Staging a removal clears the action; a record twice in the plan, or
    // one whose action changed since, would be staged wrongly.
    assert(p->action == kActionUninstall || p->action == kActionDisable);
    if (p->action == kActionUninstall) {
      uninstall(repository, manifest, p, reportLevel);
      uninstalled.push_back(p);
    } else {
      disable(repository, manifest, p, reportLevel);
    }
  }
  dropRecords(repository.packages, uninstalled);
  enablePackages(repository, manifest, plan.toEnable, reportLevel);
}

bool applyScheduledActions(Repository& repository, Manifest& manifest,
                           uint32_t reportLevel) {
  const ScheduledPlan plan = planScheduledActions(repository, reportLevel);
  stageScheduledPlan(repository, manifest, plan, reportLevel);
  return !plan.empty();
}

void enablePackages(Repository& repository, Manifest& manifest,
                    const std::vector<InstalledPackage*>& list,
                    uint32_t reportLevel) {
  for (InstalledPackage* p : list) {
    const std::string name = fullName(*p);
    if (reportLevel >= 1)
      setStatusLine(repository.console, "enabling " + name + "...");
    const std::string dir = repositoryDir(p->name);
    manifest.scheduleRemoval(dir + "disabled");
    if (p->userChoice) {
      writeStateFile(manifest, dir + "enabled", "user");
    } else {
      manifest.scheduleRemoval(dir + "enabled");
    }
    p->disabled = false;
    p->action = kActionNone;
    if (reportLevel >= 1)
      printInfo(repository.console, "enabled %s", name.c_str());
  }
}
