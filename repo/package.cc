/*
 * Implements the predicates and lookups over package records. They detect placeholders, match
 * versions against names and provides entries, and test dependency and exclusion, recursing
 * through bundle members. They also compare versions across a bundle and its member and search an
 * installed list linearly in list order. None of them changes a record. The text helpers only
 * build the names used in messages.
 */
#include "repo/package.h"

#include "repo/version.h"

namespace {

// A record counts as a placeholder only when both its version and its buildTime hold this mark.
constexpr uint32_t kPlaceholderMark = 0xFFFFFFFF;

// The first provides entry of p carrying name, or null.
const Dependency* findProvided(const Package& p, const std::string& name) {
  for (const Dependency& e : p.provides) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

bool hasMemberNamed(const Package& p, const std::string& name) {
  for (const Package* m : p.members) {
    if (m->name == name) return true;
  }
  return false;
}

}  // namespace

Package::Package(const std::string& name) : name(name) {}

Package::~Package() = default;

static const char* const kActionWords[] = {"", "uninstall", "enable",
                                           "disable"};

const char* actionWord(ScheduledAction action) {
  // A value outside the four actions gives the empty word and never indexes past the table, whose
  // order follows the enum values 0 to 3.
  if (action < kActionNone || action > kActionDisable) return "";
  return kActionWords[action];
}

InstalledPackage::InstalledPackage(const std::string& name) : Package(name) {}

PackageFile::PackageFile() : Package(std::string()) {}

bool isPlaceholder(const Package& p) {
  return p.version == kPlaceholderMark && p.buildTime == kPlaceholderMark;
}

bool satisfies(const Package& p, const Dependency& d) {
  // A maxVersion of 0 leaves the upper end open. With min 3 and max 0, version 5 satisfies; with
  // max 4 it does not.
  return p.name == d.name && p.version >= d.minVersion &&
         (d.maxVersion == 0 || p.version <= d.maxVersion);
}

// The provided range [e.min, e.max] and the wanted range [d.min, d.max]
// overlap, 0 standing for an open end on either side.
bool providesMatch(const Package& p, const Dependency& d) {
  for (const Dependency& e : p.provides) {
    if (e.name != d.name) continue;
    // Example: a provided range of [5, open] against a wanted range of [1, 3] is skipped here
    // because 5 > 3. A provided range of [open, 2] against a wanted [3, open] fails the next test
    // because 2 < 3.
    if (e.minVersion != 0 && d.maxVersion != 0 && e.minVersion > d.maxVersion)
      continue;
    if (e.maxVersion == 0 || e.maxVersion >= d.minVersion) return true;
  }
  return false;
}

// a depends on b when one of a's depends entries is served by b's own name or its provides. The
// same holds recursively when a depends on a member of b, or when a member of a depends on b.
bool dependsOn(const Package& a, const Package& b) {
  for (const Dependency& d : a.depends) {
    if (satisfies(b, d) || providesMatch(b, d)) return true;
  }
  for (const Package* m : b.members) {
    if (dependsOn(a, *m)) return true;
  }
  for (const Package* m : a.members) {
    if (dependsOn(*m, b)) return true;
  }
  return false;
}

// Whether a excludes b. The rules are tried in order and the first that
// applies decides; a provides entry naming the other package, or a shared
// provided name, settles the question by its order hint.
bool overrides(const Package& a, const Package& b) {
  if (isPlaceholder(a) || isPlaceholder(b)) return false;
  for (const Dependency& c : a.conflicts) {
    if (satisfies(b, c)) return true;
  }
  // When b provides a's name, a excludes b only if b's entry carries a negative order hint.
  if (const Dependency* p = findProvided(b, a.name)) return p->order < 0;
  for (const Dependency& q : a.provides) {
    // When a provides b's name, a excludes b unless the hint is negative. For a name both provide,
    // the higher hint wins, and on a tie neither excludes the other.
    if (q.name == b.name) return q.order >= 0;
    if (const Dependency* r = findProvided(b, q.name))
      return q.order > r->order;
  }
  for (const Dependency& c : a.conflicts) {
    if (providesMatch(b, c)) return true;
  }
  // A bundle b holding a member named like a is excluded by a.
  if (hasMemberNamed(b, a.name)) return true;
  for (const Package* m : a.members) {
    if (overrides(*m, b)) return true;
  }
  return false;
}

bool matchesName(const Package& p, const std::string& name) {
  return p.name == name || hasMemberNamed(p, name);
}

// Walks from a bundle to its member of the other record's name, so that a
// bundle and a package compare through the member they share.
int compareVersion(const Package& a, const Package& b) {
  const Package* x = &a;
  const Package* y = &b;
  int sign = 1;
  // When x holds a member named like y, the walk steps into it. Otherwise the member of y named
  // like x is taken, the roles swap and the sign flips. Example: a is P-3 and b is a bundle
  // holding P-2. The walk compares the member against a with sign -1, and 2 < 3 gives +1, so a is
  // newer.
  while (x->name != y->name) {
    const Package* next = nullptr;
    for (const Package* m : x->members) {
      if (m->name == y->name) {
        next = m;
        break;
      }
    }
    if (next != nullptr) {
      x = next;
      continue;
    }
    for (const Package* m : y->members) {
      if (m->name == x->name) {
        next = m;
        break;
      }
    }
    // When neither record holds a member named like the other, they are unrelated and the result
    // is 0.
    if (next == nullptr) return 0;
    y = x;
    x = next;
    sign = -sign;
  }
  // Versions decide first; buildTime only breaks a tie between equal versions.
  if (x->version != y->version) return x->version > y->version ? sign : -sign;
  if (x->buildTime != y->buildTime) {
    return x->buildTime > y->buildTime ? sign : -sign;
  }
  return 0;
}

std::optional<size_t> findIndex(const PackageList& packages,
                                const std::string& name) {
  for (size_t i = 0; i < packages.size(); ++i) {
    if (packages[i]->name == name) return i;
  }
  return std::nullopt;
}

InstalledPackage* find(const PackageList& packages, const std::string& name) {
  const std::optional<size_t> index = findIndex(packages, name);
  return index ? packages[*index] : nullptr;
}

void collectSatisfying(const PackageList& packages, const Dependency& d,
                       std::vector<InstalledPackage*>* out,
                       bool includeDisabled) {
  for (InstalledPackage* p : packages) {
    // Placeholders never serve a dependency. Disabled records serve one only when includeDisabled
    // is set.
    if (isPlaceholder(*p)) continue;
    if (p->disabled && !includeDisabled) continue;
    if (satisfies(*p, d) || providesMatch(*p, d)) out->push_back(p);
  }
}

InstalledPackage* findOverriding(const PackageList& packages,
                                 const Package& p) {
  for (InstalledPackage* q : packages) {
    // The first enabled record in list order that excludes p is returned; disabled records are
    // passed over.
    if (!q->disabled && overrides(*q, p)) return q;
  }
  return nullptr;
}

std::string fullName(const Package& p) {
  return p.name + "-" + formatVersion(p.version);
}

std::string dependencyText(const Dependency& d) {
  if (d.minVersion == 0) return d.name;
  return d.name + "-" + formatVersion(d.minVersion);
}

std::string displayName(const InstalledPackage& p) {
  // A bundle member is shown by its bundle reference instead of its own name and version.
  if (!p.bundle.name.empty()) return dependencyText(p.bundle);
  return fullName(p);
}
