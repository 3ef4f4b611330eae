#include "policy/package_install.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "console/console.h"
#include "package/file_extraction.h"
#include "package/install_progress.h"
#include "package/package_names.h"
#include "package/package_reader.h"
#include "package/signature.h"
#include "policy/admission.h"
#include "policy/scheduled_actions.h"
#include "repo/package.h"
#include "repo/repository.h"
#include "repo/repository_writer.h"
#include "staging/device_paths.h"
#include "staging/manifest.h"
#include "staging/staging_area.h"

namespace {

const size_t kImageStep = 4096;
// Wide enough to wipe any progress line before the "installed" message.
const size_t kStatusWipeWidth = 78;

bool bootImageWanted() { return getenv("bootimage") != nullptr; }

// Passes over the rest of a bundle member, up to the next member's header.
void skipMember(PackageReader& reader) {
  while (reader.partType() != kNoPart && reader.partType() != kPartHeader)
    reader.nextPart();
}

// Passes over an image part in steps, so the progress bar moves.
void skipImage(Console& console, const InstalledPackage& package,
               PackageReader& reader) {
  std::vector<char> buffer(kImageStep);
  for (uint32_t left = reader.partLength(); left > 0;) {
    showInstallProgress(console, package, reader);
    const size_t step = std::min<size_t>(left, kImageStep);
    reader.read(buffer.data(), static_cast<std::streamsize>(step));
    if (static_cast<size_t>(reader.gcount()) != step) break;
    left -= static_cast<uint32_t>(step);
  }
}

// After the signature of a package that is not a bundle member only an
// architecture part, an empty depends part and the end of the file may
// follow.
bool onlyTrailerFollows(PackageReader& reader) {
  if (reader.partType() == kPartArchitecture) reader.nextPart();
  if (reader.partType() == kPartDepends) {
    if (reader.partLength() != 0) return false;
    reader.nextPart();
  }
  return reader.partType() == kNoPart;
}

void touchMarker(const char* path) { std::ofstream marker(path); }

// Reads the package's header and checks the name it gives; false when the
// stream holds no package that may go in under that name.
bool readUsableHeader(Repository& repository, PackageReader& reader,
                      const Dependency* bundleRef, InstalledPackage* package,
                      InstallResult* result) {
  if (!readPackageHeader(reader, package)) return false;
  result->name = package->name;
  // The name becomes part of paths on flash.
  if (!isUsablePackageName(package->name)) {
    reportBrokenPackage(repository.console, displayName(*package));
    return false;
  }
  if (bundleRef != nullptr && package->name == bundleRef->name) return false;
  if (package->storedAsImage) result->repoDir = repositoryDir(package->name);
  return true;
}

// Runs the admission checks (for a member only the flagged-state refusal
// prints a message) and settles whether the package goes in disabled: as its
// user chose, or because an installed package conflicts with it. Returns the
// outcome without the conflict, which is settled so.
AdmissionOutcome admit(Repository& repository, InstalledPackage* package,
                       InstallFlags flags, bool member,
                       const UserChoices& userChoices) {
  AdmissionOutcome admission = checkAdmission(
      repository, *package,
      member ? 0xFFFFFFFFu : (flags | install_flag::allowConflict));
  auto choice = userChoices.find(package->name);
  if (choice != userChoices.end()) {
    package->disabled = choice->second;
    package->userChoice = true;
  } else {
    package->disabled = false;
  }
  if (admission & outcome::Conflict) {
    admission &= ~outcome::Conflict;
    package->disabled = true;  // its files go under /flash/x/<name>
  }
  return admission;
}

// A refused package installs nothing. A refused member is passed over and
// counts as installed when a record of its name stands; a single package
// counts as installed only when it already was, at this very version.
void settleRefusal(Repository& repository, PackageReader& reader,
                   const InstalledPackage& package, AdmissionOutcome admission,
                   InstallFlags flags, bool member, InstallResult* result) {
  if (member) {
    skipMember(reader);
    result->record = find(repository.packages, package.name);
    result->ok = result->record != nullptr;
    return;
  }
  if (!(admission & outcome::SameVersion)) return;
  const bool reinstall = (flags & install_flag::allowReinstall) != 0;
  if (reinstall) {
    setStatusLine(repository.console, std::string(kStatusWipeWidth, ' '));
    setStatusLine(repository.console, std::string());
    printInfo(repository.console, "installed %s%s",
              package.disabled ? "(disabled) " : "", fullName(package).c_str());
  }
  result->record = find(repository.packages, package.name);
  result->ok = result->record != nullptr;
  if (result->ok && reinstall)
    result->bootImage = (result->record->flags & kFlagBootImage) != 0;
}

// Stages the removal of the installed package of the same name, which the
// new one replaces.
void removeInstalled(Repository& repository, Manifest& manifest,
                     const std::string& name) {
  const std::optional<size_t> index = findIndex(repository.packages, name);
  if (!index) return;
  removeEntry(repository.packages[*index], manifest);
  repository.erase(*index);
}

// Reads the package's parts after its header: passes over an image, extracts
// the archive into package's files (unless a boot image is kept whole),
// checks the signature and that nothing but the permitted trailer follows a
// single package. False, reported, when any of it fails.
bool readContents(Repository& repository, Manifest& manifest,
                  PackageReader& reader, InstalledPackage* package,
                  bool member) {
  if (reader.partType() == kPartImage) {
    skipImage(repository.console, *package, reader);
    reader.nextPart();
  }
  if (reader.partType() == kPartArchive) {
    const bool keepBootImage =
        bootImageWanted() && (package->flags & kFlagBootImage);
    if (!keepBootImage &&
        !extractFiles(repository.console, *package, manifest, reader))
      return false;
    reader.nextPart();
  }
  if (reader.partType() != kPartSignature || !reader.digestEnabled() ||
      !verifySignature(reader, *package)) {
    reportBrokenPackage(repository.console, displayName(*package));
    return false;
  }
  reader.nextPart();
  if (!member && !onlyTrailerFollows(reader)) {
    reportBrokenPackage(repository.console, displayName(*package));
    return false;
  }
  return true;
}

// Hands the installed package to the repository and lets the scheduled
// actions settle around it.
void addRecord(Repository& repository, Manifest& manifest,
               std::unique_ptr<InstalledPackage> package, bool member,
               InstallResult* result) {
  if ((package->flags & kFlagBootImage) || package->name == "branding")
    stageText(manifest, kUpgradedMarkerPath, 1, std::string());
  if (!member) setStatusLine(repository.console, std::string());

  InstalledPackage* record = package.release();
  repository.packages.push_back(record);
  result->bootImage = (record->flags & kFlagBootImage) && bootImageWanted();
  applyScheduledActions(repository, manifest, 0);

  result->ok = true;
  // The pass may have taken the new record out again (and deleted it).
  if (std::find(repository.packages.begin(), repository.packages.end(),
                record) != repository.packages.end())
    result->record = record;
}

}  // namespace

InstallResult installFromStream(Repository& repository, Manifest& manifest,
                                PackageReader& reader, InstallFlags flags,
                                const UserChoices& userChoices,
                                const Dependency* bundleRef) {
  InstallResult result;
  std::unique_ptr<InstalledPackage> package(new InstalledPackage());
  if (!readUsableHeader(repository, reader, bundleRef, package.get(), &result))
    return result;
  // An old system needs converting before the next start, whether or not
  // this package goes in.
  if (package->name == "system" && (package->version >> 24) <= 6)
    touchMarker(kConvertMarkerPath);

  const bool member = bundleRef != nullptr;
  const AdmissionOutcome admission =
      admit(repository, package.get(), flags, member, userChoices);
  if (admission & (~flags | outcome::SameVersion)) {
    settleRefusal(repository, reader, *package, admission, flags, member,
                  &result);
    return result;
  }

  if (member) package->bundle = *bundleRef;
  // An unrecorded package leaves the repository on flash alone: it replaces
  // no entry and writes none.
  const bool unrecorded = reader.magic() == kUnrecordedMagic;
  if (!unrecorded) removeInstalled(repository, manifest, package->name);
  showInstallProgress(repository.console, *package, reader);
  if (!unrecorded && !manifest.isPathFree(repositoryDir(package->name)))
    return result;
  if (!readContents(repository, manifest, reader, package.get(), member))
    return result;
  if (!unrecorded && !writeEntry(repository.console, *package, manifest))
    return result;
  addRecord(repository, manifest, std::move(package), member, &result);
  return result;
}
