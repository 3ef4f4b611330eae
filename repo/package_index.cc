#include "repo/package_index.h"

#include <assert.h>

#include <algorithm>

namespace {

// The names a record answers to: the names that satisfies, providesMatch and
// the member checks of overrides compare with something of the other record.
void answeredNames(const Package& p, std::vector<std::string>* out) {
  out->push_back(p.name);
  for (const Dependency& e : p.provides) out->push_back(e.name);
  for (const Package* m : p.members) out->push_back(m->name);
}

// The names overrides(p, other) compares with the names other answers to:
// p's own name, what it provides and what it conflicts with, and the same of
// its members, which overrides walks into. When none of them is a name other
// answers to, p does not override other.
void reachedNames(const Package& p, std::vector<std::string>* out) {
  out->push_back(p.name);
  for (const Dependency& e : p.provides) out->push_back(e.name);
  for (const Dependency& c : p.conflicts) out->push_back(c.name);
  for (const Package* m : p.members) reachedNames(*m, out);
}

// Records are added in list order, so each vector stays ascending; a record
// naming the same name twice (providing its own name, say) is kept once.
void addPosition(std::vector<size_t>* positions, size_t position) {
  if (positions->empty() || positions->back() != position) {
    positions->push_back(position);
  }
}

void sortUnique(std::vector<size_t>* positions) {
  std::sort(positions->begin(), positions->end());
  positions->erase(std::unique(positions->begin(), positions->end()),
                   positions->end());
}

}  // namespace

PackageIndex::PackageIndex(const PackageList& packages) : packages_(packages) {
  std::vector<std::string> names;
  for (size_t i = 0; i < packages_.size(); ++i) {
    const InstalledPackage& p = *packages_[i];
    names.clear();
    answeredNames(p, &names);
    for (const std::string& name : names) addPosition(&answering_[name], i);
    names.clear();
    reachedNames(p, &names);
    for (const std::string& name : names) addPosition(&reaching_[name], i);
  }
}

const std::vector<size_t>& PackageIndex::answering(
    const std::string& name) const {
  static const std::vector<size_t> kNone;
  const auto found = answering_.find(name);
  return found == answering_.end() ? kNone : found->second;
}

InstalledPackage* PackageIndex::recordAt(size_t position) const {
  // A position past the end means the list lost records after the index was
  // built: every answer would name the wrong records.
  assert(position < packages_.size());
  return packages_[position];
}

std::optional<size_t> PackageIndex::findIndex(const std::string& name) const {
  for (size_t i : answering(name)) {
    if (recordAt(i)->name == name) return i;
  }
  return std::nullopt;
}

InstalledPackage* PackageIndex::find(const std::string& name) const {
  const std::optional<size_t> index = findIndex(name);
  return index ? packages_[*index] : nullptr;
}

void PackageIndex::collectSatisfying(const Dependency& d,
                                     std::vector<InstalledPackage*>* out,
                                     bool includeDisabled) const {
  for (size_t i : answering(d.name)) {
    InstalledPackage* p = recordAt(i);
    if (isPlaceholder(*p)) continue;
    if (p->disabled && !includeDisabled) continue;
    if (satisfies(*p, d) || providesMatch(*p, d)) out->push_back(p);
  }
}

void PackageIndex::collectOverriders(const std::vector<std::string>& names,
                                     std::vector<size_t>* out) const {
  for (const std::string& name : names) {
    const auto found = reaching_.find(name);
    if (found == reaching_.end()) continue;
    out->insert(out->end(), found->second.begin(), found->second.end());
  }
}

InstalledPackage* PackageIndex::findOverriding(const Package& p) const {
  std::vector<std::string> names;
  answeredNames(p, &names);
  std::vector<size_t> positions;
  collectOverriders(names, &positions);
  sortUnique(&positions);
  for (size_t i : positions) {
    InstalledPackage* q = recordAt(i);
    if (!q->disabled && overrides(*q, p)) return q;
  }
  return nullptr;
}

void PackageIndex::findRivals(size_t position, std::vector<size_t>* out) const {
  out->clear();
  const InstalledPackage& p = *recordAt(position);
  std::vector<std::string> names;
  // Those p may override...
  reachedNames(p, &names);
  for (const std::string& name : names) {
    const std::vector<size_t>& found = answering(name);
    out->insert(out->end(), found.begin(), found.end());
  }
  // ...and those that may override p.
  names.clear();
  answeredNames(p, &names);
  collectOverriders(names, out);
  sortUnique(out);
  out->erase(std::remove(out->begin(), out->end(), position), out->end());
}
