#include "policy/admission.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "repo/package.h"
#include "repo/platform.h"
#include "repo/repository.h"

namespace {

// Outcome bits with at most one printed message: the first condition that is
// not tolerated, unless a message has already been printed.
class Verdict {
 public:
  explicit Verdict(InstallFlags tolerated) : tolerated_(tolerated) {}

  void add(AdmissionOutcome bits) { outcome_ |= bits; }
  // Whether the condition tolerated by bit should print its message now;
  // when it should, no later condition will.
  bool shouldReport(InstallFlags bit) {
    if (reported_ || (tolerated_ & bit) != 0) return false;
    reported_ = true;
    return true;
  }
  void markReported() { reported_ = true; }
  AdmissionOutcome outcome() const { return outcome_; }

 private:
  InstallFlags tolerated_;
  AdmissionOutcome outcome_ = 0;
  bool reported_ = false;
};

bool isSystemPackage(const std::string& name) {
  return name == "system" || name.compare(0, 6, "orvane") == 0;
}

// Against the installed package of the same name. A branding package may
// replace any other branding package, so neither build times nor versions
// are weighed for it.
void weighAgainstInstalled(Repository& repository,
                           const InstalledPackage& package,
                           const std::string& name, Verdict* verdict) {
  const InstalledPackage* installed = find(repository.packages, package.name);
  if (installed == nullptr || installed->name == "branding") return;
  // In the flagged state nothing built earlier than what is there may go
  // in, whatever is tolerated.
  if (repository.device.flagged && installed->buildTime > package.buildTime) {
    printWarning(repository.console,
                 "cannot install older %s: router in flagged state",
                 name.c_str());
    verdict->add(outcome::Unmet | outcome::Conflict);
    verdict->markReported();
  }
  const int c = compareVersion(package, *installed);
  if (c < 0) {
    verdict->add(outcome::Downgrade);
    if (verdict->shouldReport(install_flag::allowDowngrade)) {
      printWarning(repository.console,
                   "omitting package %s: newer package %s is already installed",
                   name.c_str(), fullName(*installed).c_str());
    }
  } else if (c == 0) {
    verdict->add(outcome::SameVersion);
    if (verdict->shouldReport(install_flag::allowReinstall)) {
      printWarning(repository.console,
                   "omitting package %s: it is already installed",
                   name.c_str());
    }
  } else {
    verdict->add(outcome::Upgrade);
  }
}

// A system package below the lowest system version the device accepts.
void checkSystemVersion(Repository& repository, const InstalledPackage& package,
                        const std::string& name, Verdict* verdict) {
  if (!isSystemPackage(package.name)) return;
  const uint32_t minimum = repository.device.minSystemVersion;
  if (minimum <= package.version) return;
  verdict->add(outcome::Unmet);
  if (verdict->shouldReport(install_flag::allowUnmet)) {
    printError(repository.console,
               "omitting package %s: min Orvane version is %s", name.c_str(),
               version2string(minimum).c_str());
  }
}

// A package made for another architecture; one that names none runs
// anywhere.
void checkArchitecture(Repository& repository, const InstalledPackage& package,
                       const std::string& name, Verdict* verdict) {
  if (package.architecture.empty() ||
      package.architecture == repository.architecture)
    return;
  verdict->add(outcome::Unmet);
  if (verdict->shouldReport(install_flag::allowUnmet)) {
    printError(repository.console,
               "can not install %s: it is not made for %s, but for %s",
               name.c_str(), repository.architecture.c_str(),
               package.architecture.c_str());
  }
}

// The first dependency no enabled record serves; one is enough to refuse.
void checkDependencies(Repository& repository, const InstalledPackage& package,
                       const std::string& name, Verdict* verdict) {
  for (const Dependency& d : package.depends) {
    std::vector<InstalledPackage*> providers;
    collectSatisfying(repository.packages, d, &providers, false);
    if (!providers.empty()) continue;
    verdict->add(outcome::Unmet);
    if (verdict->shouldReport(install_flag::allowUnmet)) {
      printError(repository.console,
                 "can not install %s: %s is not installed, but is required",
                 name.c_str(), dependencyText(d).c_str());
    }
    return;
  }
}

// An enabled record that overrides the package.
void checkConflicts(Repository& repository, const InstalledPackage& package,
                    const std::string& name, Verdict* verdict) {
  const InstalledPackage* blocker =
      findOverriding(repository.packages, package);
  if (blocker == nullptr) return;
  verdict->add(outcome::Conflict);
  if (verdict->shouldReport(install_flag::allowConflict)) {
    printError(repository.console, "can not install %s: it conflicts with %s",
               name.c_str(), fullName(*blocker).c_str());
  }
}

}  // namespace

AdmissionOutcome checkAdmission(Repository& repository,
                                const InstalledPackage& package,
                                InstallFlags tolerated) {
  Verdict verdict(tolerated);
  const std::string name = fullName(package);
  // In this order: the first condition not tolerated is the one reported.
  weighAgainstInstalled(repository, package, name, &verdict);
  checkSystemVersion(repository, package, name, &verdict);
  checkArchitecture(repository, package, name, &verdict);
  checkDependencies(repository, package, name, &verdict);
  checkConflicts(repository, package, name, &verdict);
  return verdict.outcome();
}
