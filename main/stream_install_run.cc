#include "main/stream_install_run.h"

#include <memory>
#include <optional>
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

// Reads the bundle's header and checks its form: a bundle depends on,
// provides and conflicts with nothing itself. False when it cannot go in.
bool readBundleHeader(Repository& repository, PackageReader& reader,
                      InstalledPackage* bundle) {
  if (!readPackageHeader(reader, bundle)) return false;
  if (!isUsablePackageName(bundle->name)) {
    reportBrokenPackage(repository.console, displayName(*bundle));
    return false;
  }
  if (!bundle->depends.empty() || !bundle->provides.empty() ||
      !bundle->conflicts.empty())
    return false;
  if (reader.partType() == kPartImage) reader.nextPart();
  return true;
}

// What each member records as its bundle: this very version of it.
Dependency referenceTo(const InstalledPackage& bundle) {
  Dependency ref;
  ref.name = bundle.name;
  ref.minVersion = bundle.version;
  ref.maxVersion = bundle.version;
  return ref;
}

// Stages the bundle's repository entry in place of the installed one and
// hands its record to the repository; false when the entry cannot go in.
bool recordBundle(Repository& repository, Manifest& manifest,
                  std::unique_ptr<InstalledPackage> bundle) {
  std::optional<size_t> index = findIndex(repository.packages, bundle->name);
  if (index) {
    removeEntry(repository.packages[*index], manifest);
    repository.erase(*index);
  }
  if (!manifest.isPathFree(repositoryDir(bundle->name))) return false;
  if (!writeEntry(repository.console, *bundle, manifest)) return false;
  index = findIndex(repository.packages, bundle->name);
  if (index) repository.erase(*index);
  repository.packages.push_back(bundle.release());
  return true;
}

// Names of the records that belong to the bundle named bundleName.
std::set<std::string> membersOf(const Repository& repository,
                                const std::string& bundleName) {
  std::set<std::string> names;
  for (const InstalledPackage* record : repository.packages) {
    if (record->bundle.name == bundleName) names.insert(record->name);
  }
  return names;
}

// A member list names the members before they come: each one whose state no
// user chose goes in disabled, held back by a blocker.
void blockListedMembers(Repository& repository, PackageReader& reader,
                        const UserChoices& userChoices) {
  if (reader.partType() != kPartMemberList) return;
  std::vector<Dependency> memberList;
  readDependencyList(reader, &memberList);
  for (const Dependency& entry : memberList) {
    if (userChoices.count(entry.name) == 0)
      repository.packages.push_back(makeBlocker(entry.name));
  }
  reader.nextPart();
}

// What installing a bundle's members came to.
struct MembersRun {
  StreamInstallStatus status = kStreamInstalled;
  std::vector<std::string> names;  // of the members installed
  bool bootImage = false;          // one of them was a boot image
};

// Installs each member, from its header on, up to the end of the bundle.
MembersRun installMembers(Repository& repository, Manifest& manifest,
                          PackageReader& reader, InstallFlags flags,
                          const UserChoices& userChoices,
                          const Dependency& bundleRef) {
  MembersRun run;
  while (reader.partType() == kPartHeader) {
    const InstallResult member = installFromStream(
        repository, manifest, reader, flags, userChoices, &bundleRef);
    if (!member.ok) {
      run.status = kStreamRefused;
      return run;
    }
    run.names.push_back(member.name);
    if (member.bootImage) run.bootImage = true;
  }
  if (reader.partType() == kPartArchitecture) reader.nextPart();
  if (reader.partType() != kNoPart) {
    run.status = kStreamRefused;
  } else if (run.names.empty()) {
    run.status = kStreamEmptyBundle;
  }
  return run;
}

// Each member is signed, but the bundle as a whole is not: a bundle cut off
// between two members (an interrupted download) would install only its first
// members. The file header's length tells whether the file ended where it
// was written to end; false, reported, when it did not.
bool endsWhereWritten(Repository& repository, const PackageReader& reader,
                      const std::string& bundleName) {
  if (reader.absolutePosition() == reader.totalLength()) return true;
  const InstalledPackage* record = find(repository.packages, bundleName);
  reportBrokenPackage(repository.console,
                      record != nullptr
                          ? displayName(*record)
                          : displayName(InstalledPackage(bundleName)));
  return false;
}

// Members of the old bundle that the new one no longer holds go away.
void uninstallFormerMembers(Repository& repository,
                            std::set<std::string> formerMembers,
                            const std::vector<std::string>& installed) {
  for (const std::string& name : installed) formerMembers.erase(name);
  for (const std::string& name : formerMembers) {
    if (InstalledPackage* record = find(repository.packages, name))
      record->action = kActionUninstall;
  }
}

StreamInstallResult installBundle(Repository& repository, Manifest& manifest,
                                  PackageReader& reader, InstallFlags flags,
                                  const UserChoices& userChoices) {
  StreamInstallResult result;  // unusable until it is more
  std::unique_ptr<InstalledPackage> bundle(new InstalledPackage());
  if (!readBundleHeader(repository, reader, bundle.get())) return result;
  if (bundle->storedAsImage) result.repoDir = repositoryDir(bundle->name);
  if (checkAdmission(repository, *bundle, flags) & ~flags) {
    result.status = kStreamRefused;
    return result;
  }
  const Dependency bundleRef = referenceTo(*bundle);
  if (!recordBundle(repository, manifest, std::move(bundle))) return result;
  const std::set<std::string> formerMembers =
      membersOf(repository, bundleRef.name);
  blockListedMembers(repository, reader, userChoices);

  const MembersRun members = installMembers(repository, manifest, reader, flags,
                                            userChoices, bundleRef);
  result.status = members.status;
  result.bootImage = members.bootImage;
  if (result.status != kStreamInstalled) return result;
  if (!endsWhereWritten(repository, reader, bundleRef.name)) {
    result.status = kStreamRefused;
    return result;
  }
  uninstallFormerMembers(repository, formerMembers, members.names);
  applyScheduledActions(repository, manifest, 0);
  setStatusLine(repository.console, std::string());
  return result;
}

}  // namespace

StreamInstallResult streamInstallRun(Repository& repository, Manifest& manifest,
                                     std::istream& source, InstallFlags flags,
                                     const UserChoices& userChoices,
                                     std::streambuf* copyTarget) {
  PackageReader reader(source, true, copyTarget);
  reader.wantParts(streamInstallPartTypes());
  reader.nextPart();
  if (reader.partType() == kPartBundleHeader)
    return installBundle(repository, manifest, reader, flags, userChoices);
  const InstallResult single = installFromStream(repository, manifest, reader,
                                                 flags, userChoices, nullptr);
  StreamInstallResult result;
  result.status = single.ok ? kStreamInstalled : kStreamUnusable;
  result.repoDir = single.repoDir;
  result.bootImage = single.bootImage;
  return result;
}
