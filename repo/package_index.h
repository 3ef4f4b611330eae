// An index over a list of installed records by the names they answer to, so
// that a pass over every record can look up the records related to one
// without walking the whole list each time.
//
// A record answers to its own name, to every name it provides and to the
// names of its members. Every lookup gives the same records, in the same list
// order, as the matching scan over the whole list (repo/package.h).
//
// The index refers to the list and keeps positions in it: it holds only as
// long as no record is added, removed or moved and no record's name,
// provides, conflicts or members change. Other fields (versions, state,
// actions) may change; the lookups read them afresh.
#ifndef REPO_PACKAGE_INDEX_H_
#define REPO_PACKAGE_INDEX_H_

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "repo/package.h"

class PackageIndex {
 public:
  explicit PackageIndex(const PackageList& packages);
  PackageIndex(const PackageIndex&) = delete;
  PackageIndex& operator=(const PackageIndex&) = delete;

  const PackageList& packages() const { return packages_; }

  // Positions, ascending and each once, of the records that answer to name.
  const std::vector<size_t>& answering(const std::string& name) const;

  // Same results as the functions of the same names in repo/package.h.
  std::optional<size_t> findIndex(const std::string& name) const;
  InstalledPackage* find(const std::string& name) const;
  void collectSatisfying(const Dependency& d,
                         std::vector<InstalledPackage*>* out,
                         bool includeDisabled) const;
  InstalledPackage* findOverriding(const Package& p) const;

  // Replaces out with the positions, ascending, of every record r other than
  // the one at position for which overrides(record, r) or
  // overrides(r, record) may hold; for any record left out neither holds.
  void findRivals(size_t position, std::vector<size_t>* out) const;

 private:
  using NameMap = std::unordered_map<std::string, std::vector<size_t>>;

  // Appends the positions of the records that may override a record
  // answering to one of names, unsorted and possibly repeated.
  void collectOverriders(const std::vector<std::string>& names,
                         std::vector<size_t>* out) const;
  InstalledPackage* recordAt(size_t position) const;

  const PackageList& packages_;
  NameMap answering_;  // name -> records answering to it
  NameMap reaching_;   // name -> records whose overrides rules look at it
};

#endif  // REPO_PACKAGE_INDEX_H_
