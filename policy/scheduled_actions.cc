#include "policy/scheduled_actions.h"

#include <algorithm>
#include <fstream>
#include <string>

#include "console/console.h"
#include "policy/candidate_selection.h"
#include "repo/package.h"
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
  std::ofstream out = stageFile(manifest, path, 8, 0);
  out << word << "\n";
  out.flush();
  out.close();
}

// Step 1: a bundle's request reaches its members.
void spreadBundleRequests(Repository& repository) {
  for (InstalledPackage* m : repository.packages) {
    if (m->bundle.name.empty()) continue;
    const InstalledPackage* b = find(repository.packages, m->bundle.name);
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

// Step 2: what live records need stays or becomes active.
void keepWhatLiveRecordsNeed(Repository& repository, uint32_t level) {
  // requireDependencies changes actions only; the list itself stays as it is.
  for (size_t i = 0; i < repository.packages.size(); ++i) {
    InstalledPackage* r = repository.packages[i];
    if (isLive(*r)) requireDependencies(repository, r, level);
  }
}

// Step 3: of two records that would be active together and exclude each
// other, one gives way.
void settleConflicts(Repository& repository, uint32_t level) {
  PackageList& packages = repository.packages;
  for (InstalledPackage* a : packages) {
    if (!isLive(*a)) continue;
    for (InstalledPackage* b : packages) {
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
          printWarning(repository, "can not enable %s: %s conflicts with it",
                       a->name.c_str(), fullName(*b).c_str());
        }
        a->action = kActionNone;
        break;
      }
    }
  }
}

// Step 4: a record whose dependency nothing can serve any more is
// uninstalled; one whose providers are all disabled is disabled. Repeated
// from the start after each change until a whole walk changes nothing. Each
// change moves a record towards uninstall, so the walks are bounded.
void settleDependencyLoss(Repository& repository) {
  const PackageList& packages = repository.packages;
  bool changed = true;
  while (changed) {
    changed = false;
    for (size_t i = 0; i < packages.size() && !changed; ++i) {
      InstalledPackage* a = packages[i];
      for (const Dependency& d : a->depends) {
        std::vector<InstalledPackage*> providers;
        collectSatisfying(packages, d, &providers, true);
        const ProviderState s = providerState(providers);
        if (s == ProviderState::Missing) {
          if (a->action != kActionUninstall) {
            a->action = kActionUninstall;
            changed = true;
            break;
          }
        } else if (s == ProviderState::Dormant) {
          const bool settled = a->action == kActionUninstall ||
                               a->action == kActionDisable ||
                               (a->disabled && a->action == kActionNone);
          if (!settled) {
            a->action = kActionDisable;
            changed = true;
            break;
          }
        }
      }
    }
  }
}

// Step 5: a bundle record follows its members. An enabled bundle whose
// remaining members are all inactive is disabled rather than uninstalled:
// uninstalling it would take away the bundle its members refer to, and they
// would be uninstalled with it at the next start.
void followMembers(Repository& repository) {
  const PackageList& packages = repository.packages;
  for (InstalledPackage* a : packages) {
    if (!a->isBundle || a->action == kActionUninstall) continue;
    bool activeMember = false;
    bool inactiveSeen = false;
    for (const InstalledPackage* m : packages) {
      if (isPlaceholder(*m) || m->bundle.name != a->name) continue;
      if (staysActive(*m) || (m->disabled && m->action == kActionEnable)) {
        activeMember = true;
        break;
      }
      if ((m->disabled && (m->action == kActionNone ||
                           m->action == kActionDisable)) ||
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

void uninstall(Repository& repository, Manifest& manifest, InstalledPackage* p,
               uint32_t level) {
  const std::string name = fullName(*p);
  if (level >= 2) setStatusLine(repository, "uninstalling " + name + "...");
  removeEntry(p, manifest);
  PackageList& packages = repository.packages;
  auto found = std::find(packages.begin(), packages.end(), p);
  if (found != packages.end()) packages.erase(found);
  if (level >= 2) printInfo(repository, "uninstalled %s", name.c_str());
  delete p;
}

void disable(Repository& repository, Manifest& manifest, InstalledPackage* p,
             uint32_t level) {
  const std::string name = fullName(*p);
  if (level >= 1) setStatusLine(repository, "disabling " + name + "...");
  const std::string dir = repositoryDir(p->name);
  manifest.scheduleRemoval(dir + "enabled");
  writeStateFile(manifest, dir + "disabled", p->userChoice ? "user" : "auto");
  p->disabled = true;
  p->action = kActionNone;
  if (level >= 1) printInfo(repository, "disabled %s", name.c_str());
}

}  // namespace

bool applyScheduledActions(Repository& repository, Manifest& manifest,
                           uint32_t reportLevel) {
  spreadBundleRequests(repository);
  keepWhatLiveRecordsNeed(repository, reportLevel);
  settleConflicts(repository, reportLevel);
  settleDependencyLoss(repository);
  followMembers(repository);

  PackageList& packages = repository.packages;
  if (!packages.empty() &&
      std::none_of(packages.begin(), packages.end(),
                   [](const InstalledPackage* r) { return isLive(*r); })) {
    for (InstalledPackage* r : packages) r->action = kActionNone;
    if (reportLevel >= 1) {
      printError(repository, "can not uninstall or disable all packages");
    }
    return false;
  }

  std::vector<InstalledPackage*> removals;
  std::vector<InstalledPackage*> toEnable;
  for (auto it = packages.rbegin(); it != packages.rend(); ++it) {
    if ((*it)->action == kActionUninstall || (*it)->action == kActionDisable) {
      removals.push_back(*it);
    }
  }
  for (InstalledPackage* r : packages) {
    if (r->action == kActionEnable) toEnable.push_back(r);
  }
  selectCandidates(repository, toEnable, kNoDowngradeFloor, false);

  for (InstalledPackage* p : removals) {
    if (p->action == kActionUninstall) {
      uninstall(repository, manifest, p, reportLevel);
    } else {
      disable(repository, manifest, p, reportLevel);
    }
  }
  enablePackages(repository, manifest, toEnable, reportLevel);
  return !removals.empty() || !toEnable.empty();
}

void enablePackages(Repository& repository, Manifest& manifest,
                    const std::vector<InstalledPackage*>& list,
                    uint32_t reportLevel) {
  for (InstalledPackage* p : list) {
    const std::string name = fullName(*p);
    if (reportLevel >= 1) setStatusLine(repository, "enabling " + name + "...");
    const std::string dir = repositoryDir(p->name);
    manifest.scheduleRemoval(dir + "disabled");
    if (p->userChoice) {
      writeStateFile(manifest, dir + "enabled", "user");
    } else {
      manifest.scheduleRemoval(dir + "enabled");
    }
    p->disabled = false;
    p->action = kActionNone;
    if (reportLevel >= 1) printInfo(repository, "enabled %s", name.c_str());
  }
}
