#include "policy/candidate_selection.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "console/console.h"
#include "repo/package.h"
#include "repo/package_index.h"
#include "repo/repository.h"

namespace {

// Whether the selection leaves c out before it orders the rest: another
// candidate supersedes it, or the floor or the flagged state rules it out.
// Every candidate is weighed against all the others, dropped ones included,
// so which candidates go does not depend on the order of the list. At most
// one warning per candidate.
bool isDropped(Repository& repository, const std::vector<Package*>& list,
               size_t index, uint32_t floor, bool report) {
  const Package& c = *list[index];
  const bool downgrade = floor != kNoDowngradeFloor;
  if (downgrade && c.version < floor) {
    if (report) {
      printWarning(repository.console, "ommitting package %s: not allowed",
                   fullName(c).c_str());
    }
    return true;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (i == index) continue;
    const Package& o = *list[i];
    // In the flagged state nothing built earlier than any other candidate
    // may go in, whatever the names.
    if (repository.device.flagged && o.buildTime > c.buildTime) {
      if (report) {
        printWarning(repository.console,
                     "ommiting older package %s: router in flagged state",
                     fullName(c).c_str());
      }
      return true;
    }
    if (!matchesName(c, o.name) && !matchesName(o, c.name)) continue;
    int d = compareVersion(o, c);
    if (downgrade) d = -d;
    if (d < 0) continue;
    if (d > 0) {
      if (report) {
        printWarning(
            repository.console,
            downgrade
                ? "omitting package %s: older package is already provided"
                : "omitting package %s: newer package is already provided",
            fullName(c).c_str());
      }
      return true;
    }
    // Same version and build: a bundle beats a lone package of a member's
    // name; otherwise neither is preferred and both go.
    if (c.isBundle && !o.isBundle) continue;
    return true;
  }
  return false;
}

// A walk of requireDependencies/keepNeeded. It remembers the records whose
// needs are being walked, so that bundle references that loop back on
// themselves end the walk instead of repeating it forever.
class NeedsWalk {
 public:
  NeedsWalk(Repository& repository, const PackageIndex& index,
            uint32_t reportLevel)
      : repository_(repository), index_(index), reportLevel_(reportLevel) {}

  void require(InstalledPackage* p);
  void keep(InstalledPackage* q, const InstalledPackage* p);

 private:
  bool isWalking(const InstalledPackage* p) const {
    return std::find(walking_.begin(), walking_.end(), p) != walking_.end();
  }

  Repository& repository_;
  const PackageIndex& index_;  // of repository_.packages
  uint32_t reportLevel_;
  std::vector<const InstalledPackage*> walking_;
};

void NeedsWalk::require(InstalledPackage* p) {
  walking_.push_back(p);
  if (!p->bundle.name.empty()) {
    InstalledPackage* b = index_.find(p->bundle.name);
    if (b != nullptr) keep(b, p);
  }
  for (const Dependency& d : p->depends) {
    std::vector<InstalledPackage*> providers;
    index_.collectSatisfying(d, &providers, true);
    if (providerState(providers) == ProviderState::Served) continue;
    // Nothing can serve this entry: the pass uninstalls p for it, so what p
    // needs further on does not matter.
    if (providers.empty()) break;
    selectCandidates(repository_, providers, kNoDowngradeFloor, false);
    // The selection can drop every provider (identical records drop each
    // other); then there is none to keep for this entry.
    if (providers.empty()) continue;
    keep(providers.back(), p);
  }
  // keep() walks deeper and comes back; what it pushed it has popped.
  assert(!walking_.empty() && walking_.back() == p);
  walking_.pop_back();
}

void NeedsWalk::keep(InstalledPackage* q, const InstalledPackage* p) {
  if (q->action == kActionUninstall || q->action == kActionDisable) {
    if (reportLevel_ != 0) {
      printWarning(repository_.console, "can not %s %s: %s depends on it",
                   actionWord(q->action), fullName(*q).c_str(),
                   p->name.c_str());
    }
    q->action = kActionNone;
    require(q);
    return;
  }
  if (!q->disabled) return;
  const bool alreadyEnabling = q->action == kActionEnable;
  q->action = kActionEnable;
  // Walking the needs of a record already being walked, with nothing changed,
  // would only come back here again.
  if (alreadyEnabling && isWalking(q)) return;
  require(q);
}

// p must come after q: p depends on q, or q overrides p.
bool mustFollow(const Package& p, const Package& q) {
  return dependsOn(p, q) || overrides(q, p);
}

// The insertion above puts each package after the nearest related one placed
// before it. That leaves a package ahead of one it needs when the two are
// joined only through a package placed later: c -> b -> a found as [a, c, b]
// comes out [c, a, b], and c would be refused for want of b. Such a package
// moves behind the last package it needs, unless that one needs it in turn
// (a cycle has no right order; it keeps the order it has). The passes are
// bounded, so longer cycles end too.
void repairOrder(std::vector<Package*>& list) {
  for (size_t pass = 0; pass < list.size(); ++pass) {
    // Each package moves at most once a pass.
    std::vector<const Package*> moved;
    size_t i = 0;
    while (i < list.size()) {
      size_t last = i;
      if (std::find(moved.begin(), moved.end(), list[i]) == moved.end()) {
        for (size_t j = i + 1; j < list.size(); ++j) {
          if (mustFollow(*list[i], *list[j]) && !mustFollow(*list[j], *list[i]))
            last = j;
        }
      }
      if (last == i) {
        ++i;
        continue;
      }
      Package* p = list[i];
      list.erase(list.begin() + i);
      list.insert(list.begin() + last, p);
      moved.push_back(p);
    }
    if (moved.empty()) break;
  }
}

}  // namespace

void selectCandidates(Repository& repository, std::vector<Package*>& list,
                      uint32_t downgradeFloor, bool report) {
  std::vector<Package*> kept;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!isDropped(repository, list, i, downgradeFloor, report)) {
      kept.push_back(list[i]);
    }
  }

  // Each package goes directly after the nearest one placed before it that it
  // depends on or that overrides it; one related to none goes to the front.
  std::vector<Package*> result;
  result.reserve(kept.size());
  for (Package* p : kept) {
    size_t at = 0;
    for (size_t j = result.size(); j > 0; --j) {
      const Package& q = *result[j - 1];
      if (dependsOn(*p, q) || overrides(q, *p)) {
        at = j;
        break;
      }
    }
    result.insert(result.begin() + at, p);
  }
  repairOrder(result);
  list.swap(result);
}

void selectCandidates(Repository& repository,
                      std::vector<InstalledPackage*>& list,
                      uint32_t downgradeFloor, bool report) {
  std::vector<Package*> candidates(list.begin(), list.end());
  selectCandidates(repository, candidates, downgradeFloor, report);
  list.clear();
  for (Package* p : candidates) {
    // Every pointer came from list; the selection only drops and reorders.
    assert(dynamic_cast<InstalledPackage*>(p) != nullptr);
    list.push_back(static_cast<InstalledPackage*>(p));
  }
}

ProviderState providerState(const std::vector<InstalledPackage*>& providers) {
  bool dormantSeen = false;
  for (const InstalledPackage* r : providers) {
    if (!r->disabled) {
      // An enabled record asked to be enabled stays enabled, so it serves
      // like one with no request; counting it as gone would uninstall its
      // dependents over a harmless request.
      if (r->action == kActionNone || r->action == kActionEnable) {
        return ProviderState::Served;
      }
      if (r->action == kActionDisable) dormantSeen = true;
    } else {
      if (r->action == kActionEnable) return ProviderState::Served;
      dormantSeen = true;
    }
  }
  return dormantSeen ? ProviderState::Dormant : ProviderState::Missing;
}

void requireDependencies(Repository& repository, InstalledPackage* p,
                         uint32_t reportLevel) {
  const PackageIndex index(repository.packages);
  requireDependencies(repository, index, p, reportLevel);
}

void requireDependencies(Repository& repository, const PackageIndex& index,
                         InstalledPackage* p, uint32_t reportLevel) {
  NeedsWalk walk(repository, index, reportLevel);
  walk.require(p);
}

void keepNeeded(Repository& repository, InstalledPackage* needed,
                InstalledPackage* dependent, uint32_t reportLevel) {
  const PackageIndex index(repository.packages);
  NeedsWalk walk(repository, index, reportLevel);
  walk.keep(needed, dependent);
}
