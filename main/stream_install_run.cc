#include "main/stream_install_run.h"

#include <memory>
#include <set>
#include <vector>

#include "console/console.h"
#include "package/package_names.h"
#include "package/package_reader.h"
#include "policy/admission.h"
#include "policy/scheduled_actions.h"
#include "repo/package.h"
#include "repo/repository.h"
#include "repo/repository_writer.h"
#include "staging/manifest.h"

namespace {

// An enabled record that conflicts with one member name, so that member is
// installed disabled and the enabling pass does not switch it on. Never
// written to disk.
InstalledPackage* makeBlocker(const std::string& memberName) {
  InstalledPackage* blocker = new InstalledPackage();
  Dependency conflict;
  conflict.name = memberName;
  blocker->conflicts.push_back(conflict);
  return blocker;
}

int installBundle(Repository& repository, Manifest& manifest,
                  PackageReader& reader, InstallFlags flags,
                  const UserChoices& userChoices, std::string* repoDirOut,
                  bool* bootImageOut) {
  if (bootImageOut != nullptr) *bootImageOut = false;
  std::unique_ptr<InstalledPackage> bundle(new InstalledPackage());
  if (!readPackageHeader(reader, bundle.get())) return kStreamUnusable;
  if (!isUsablePackageName(bundle->name)) {
    reportBrokenPackage(repository.console, displayName(*bundle));
    return kStreamUnusable;
  }
  if (!bundle->depends.empty() || !bundle->provides.empty() ||
      !bundle->conflicts.empty())
    return kStreamUnusable;
  if (reader.partType == kPartImage) reader.nextPart();
  if (bundle->storedAsImage && repoDirOut != nullptr)
    *repoDirOut = repositoryDir(bundle->name);

  const AdmissionOutcome admission = checkAdmission(repository, *bundle, flags);
  if (admission & ~flags) return kStreamRefused;

  std::optional<size_t> index = findIndex(repository.packages, bundle->name);
  if (index) {
    removeEntry(repository.packages[*index], manifest);
    repository.erase(*index);
  }
  if (!manifest.isPathFree(repositoryDir(bundle->name))) return kStreamUnusable;
  if (!writeEntry(repository.console, *bundle, manifest))
    return kStreamUnusable;

  Dependency bundleRef;
  bundleRef.name = bundle->name;
  bundleRef.minVersion = bundle->version;
  bundleRef.maxVersion = bundle->version;
  index = findIndex(repository.packages, bundle->name);
  if (index) repository.erase(*index);
  repository.packages.push_back(bundle.release());

  std::set<std::string> oldMembers;
  for (const InstalledPackage* record : repository.packages) {
    if (record->bundle.name == bundleRef.name) oldMembers.insert(record->name);
  }

  if (reader.partType == kPartMemberList) {
    std::vector<Dependency> memberList;
    readDependencyList(reader, &memberList);
    for (const Dependency& entry : memberList) {
      if (userChoices.count(entry.name) == 0)
        repository.packages.push_back(makeBlocker(entry.name));
    }
    reader.nextPart();
  }

  int memberCount = 0;
  while (reader.partType == kPartHeader) {
    bool memberBoot = false;
    InstallResult member =
        installFromStream(repository, manifest, reader, flags, userChoices,
                          &bundleRef, nullptr, &memberBoot);
    if (!member.ok) return kStreamRefused;
    oldMembers.erase(member.name);
    if (bootImageOut != nullptr && memberBoot) *bootImageOut = true;
    ++memberCount;
  }
  if (reader.partType == kPartArchitecture) reader.nextPart();
  if (reader.partType != -1) return kStreamRefused;
  if (memberCount == 0) return kStreamEmptyBundle;
  // Each member is signed, but the bundle as a whole is not: a bundle cut
  // off between two members (an interrupted download) would install only
  // its first members. The file header's length tells whether the file
  // ended where it was written to end.
  if (reader.absolutePosition() != reader.totalLength) {
    const InstalledPackage* record = find(repository.packages, bundleRef.name);
    reportBrokenPackage(repository.console,
                        record != nullptr
                            ? displayName(*record)
                            : displayName(InstalledPackage(bundleRef.name)));
    return kStreamRefused;
  }

  // Members of the old bundle that the new one no longer holds go away.
  for (const std::string& name : oldMembers) {
    if (InstalledPackage* record = find(repository.packages, name))
      record->action = kActionUninstall;
  }
  applyScheduledActions(repository, manifest, 0);
  setStatusLine(repository.console, std::string());
  return kStreamInstalled;
}

}  // namespace

int streamInstallRun(Repository& repository, Manifest& manifest,
                     std::istream& source, InstallFlags flags,
                     const UserChoices& userChoices,
                     std::streambuf* copyTarget, std::string* repoDirOut,
                     bool* bootImageOut) {
  PackageReader reader(source, true, copyTarget);
  reader.wantedTypes = streamInstallPartTypes();
  reader.nextPart();
  if (reader.partType != kPartBundleHeader) {
    InstallResult result =
        installFromStream(repository, manifest, reader, flags, userChoices,
                          nullptr, repoDirOut, bootImageOut);
    return result.ok ? kStreamInstalled : kStreamUnusable;
  }
  return installBundle(repository, manifest, reader, flags, userChoices,
                       repoDirOut, bootImageOut);
}
