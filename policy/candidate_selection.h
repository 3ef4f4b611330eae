// Weighing package records against each other: which candidates to install
// or enable and in what order (selectCandidates), and the rule that whatever
// an active package needs stays or becomes active (requireDependencies,
// keepNeeded). Nothing here writes to disk; the scheduled-action pass carries
// the resulting actions out.
#ifndef POLICY_CANDIDATE_SELECTION_H_
#define POLICY_CANDIDATE_SELECTION_H_

#include <cstdint>
#include <vector>

class InstalledPackage;
class Package;
class PackageIndex;
class Repository;

// No downgrade floor: normal mode.
constexpr uint32_t kNoDowngradeFloor = 0xFFFFFFFF;

// Drops from list the candidates another candidate supersedes (a newer one of
// the same name, or an older one when downgradeFloor is a real floor), those
// below the floor and, in the flagged state (repository.device), those built
// earlier than any other candidate; then orders the rest so that what a
// package depends on, and what overrides it, comes before it. Records are
// neither created nor destroyed. With report set, the drops are explained as
// warnings.
void selectCandidates(Repository& repository, std::vector<Package*>& list,
                      uint32_t downgradeFloor, bool report);
void selectCandidates(Repository& repository,
                      std::vector<InstalledPackage*>& list,
                      uint32_t downgradeFloor, bool report);

// How well the providers of one dependency serve it.
enum class ProviderState {
  Served = 0,   // a provider stays enabled or is being enabled
  Missing = 1,  // nothing left that could serve it
  Dormant = 3,  // only disabled (or being disabled) providers remain
};

ProviderState providerState(const std::vector<InstalledPackage*>& providers);

// Makes sure what p needs (its bundle record and a provider of each of its
// dependencies) stays or becomes active: cancels a scheduled uninstall or
// disable of it (warning when reportLevel is not 0) and schedules a disabled
// one for enabling, recursively.
void requireDependencies(Repository& repository, InstalledPackage* p,
                         uint32_t reportLevel);
// The same through an index of repository.packages, for a pass that walks
// the needs of every record: the lookups then cost no walk of the list.
void requireDependencies(Repository& repository, const PackageIndex& index,
                         InstalledPackage* p, uint32_t reportLevel);
// The same for one record, needed, that dependent needs.
void keepNeeded(Repository& repository, InstalledPackage* needed,
                InstalledPackage* dependent, uint32_t reportLevel);

#endif  // POLICY_CANDIDATE_SELECTION_H_
