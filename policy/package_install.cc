#include "policy/package_install.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <memory>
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
  while (reader.partType != -1 && reader.partType != kPartHeader)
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
  if (reader.partType == kPartArchitecture) reader.nextPart();
  if (reader.partType == kPartDepends) {
    if (reader.partLength() != 0) return false;
    reader.nextPart();
  }
  return reader.partType == -1;
}

void touchMarker(const char* path) { std::ofstream marker(path); }

}  // namespace

InstallResult installFromStream(Repository& repository, Manifest& manifest,
                                PackageReader& reader, InstallFlags flags,
                                const UserChoices& userChoices,
                                const Dependency* bundleRef,
                                std::string* repoDirOut, bool* bootImageOut) {
  InstallResult result;
  std::unique_ptr<InstalledPackage> package(new InstalledPackage());
  if (!readPackageHeader(reader, package.get())) return result;
  result.name = package->name;
  // The name becomes part of paths on flash.
  if (!isUsablePackageName(package->name)) {
    reportBrokenPackage(repository.console, displayName(*package));
    return result;
  }
  if (bundleRef != nullptr && package->name == bundleRef->name) return result;
  if (package->storedAsImage && repoDirOut != nullptr)
    *repoDirOut = repositoryDir(package->name);
  // An old system needs converting before the next start, whether or not
  // this package goes in.
  if (package->name == "system" && (package->version >> 24) <= 6)
    touchMarker(kConvertMarkerPath);

  const bool member = bundleRef != nullptr;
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

  const AdmissionOutcome refused =
      admission & (~flags | outcome::SameVersion);
  if (refused != 0) {
    if (member) {
      skipMember(reader);
      result.record = find(repository.packages, package->name);
      result.ok = result.record != nullptr;
      return result;
    }
    if (!(admission & outcome::SameVersion)) return result;
    if (flags & install_flag::allowReinstall) {
      setStatusLine(repository.console, std::string(kStatusWipeWidth, ' '));
      setStatusLine(repository.console, std::string());
      printInfo(repository.console, "installed %s%s",
                package->disabled ? "(disabled) " : "",
                fullName(*package).c_str());
    }
    result.record = find(repository.packages, package->name);
    result.ok = result.record != nullptr;
    if (result.ok && bootImageOut != nullptr &&
        (flags & install_flag::allowReinstall))
      *bootImageOut = (result.record->flags & kFlagBootImage) != 0;
    return result;
  }

  if (member) package->bundle = *bundleRef;
  const bool unrecorded = reader.magic == kUnrecordedMagic;
  const std::string repoDir = repositoryDir(package->name);
  if (!unrecorded) {
    const std::optional<size_t> index =
        findIndex(repository.packages, package->name);
    if (index) {
      removeEntry(repository.packages[*index], manifest);
      repository.erase(*index);
    }
  }
  showInstallProgress(repository.console, *package, reader);
  if (!unrecorded && !manifest.isPathFree(repoDir)) return result;

  if (reader.partType == kPartImage) {
    skipImage(repository.console, *package, reader);
    reader.nextPart();
  }
  if (reader.partType == kPartArchive) {
    const bool keepBootImage =
        bootImageWanted() && (package->flags & kFlagBootImage);
    if (!keepBootImage &&
        !extractFiles(repository.console, *package, manifest, reader))
      return result;
    reader.nextPart();
  }
  if (reader.partType != kPartSignature || !reader.partBuf()->digestEnabled ||
      !verifySignature(reader, *package)) {
    reportBrokenPackage(repository.console, displayName(*package));
    return result;
  }
  reader.nextPart();
  if (!member && !onlyTrailerFollows(reader)) {
    reportBrokenPackage(repository.console, displayName(*package));
    return result;
  }

  if (!unrecorded && !writeEntry(repository.console, *package, manifest))
    return result;
  if ((package->flags & kFlagBootImage) || package->name == "branding")
    stageText(manifest, kUpgradedMarkerPath, 1, std::string());
  if (!member) setStatusLine(repository.console, std::string());

  InstalledPackage* record = package.release();
  repository.packages.push_back(record);
  const bool bootImage = (record->flags & kFlagBootImage) && bootImageWanted();
  applyScheduledActions(repository, manifest, 0);
  if (bootImageOut != nullptr) *bootImageOut = bootImage;

  result.ok = true;
  // The pass may have taken the new record out again (and deleted it).
  if (std::find(repository.packages.begin(), repository.packages.end(),
                record) != repository.packages.end())
    result.record = record;
  return result;
}
