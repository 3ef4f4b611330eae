#include "main/upgrade_run.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cassert>
#include <cstdio>
#include <memory>
#include <set>

#include "console/console.h"
#include "console/post_log.h"
#include "main/stream_install_run.h"
#include "package/package_reader.h"
#include "policy/candidate_selection.h"
#include "policy/scheduled_actions.h"
#include "repo/file_read_buf.h"
#include "repo/package_index.h"
#include "repo/repository.h"
#include "staging/device_paths.h"
#include "staging/manifest.h"

namespace {

const uint32_t kNoFloor = 0xFFFFFFFFu;

bool endsWith(const std::string& text, const char* suffix) {
  const std::string tail(suffix);
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Reads the header (and, for a bundle, every member header) of one package
// file. False when the file is broken.
bool readPackageFile(PackageFile* file) {
  FileReadBuf source(file->path);
  std::istream in(&source);
  PackageReader reader(in, true, nullptr);
  file->length = reader.totalLength();
  struct stat st;
  if (stat(file->path.c_str(), &st) == 0 &&
      static_cast<uint32_t>(st.st_size) != file->length)
    return false;
  file->unrecorded = reader.magic() == kUnrecordedMagic;
  reader.wantParts({kPartBundleHeader, kPartHeader, kPartText24,
                    kPartArchitecture, kPartText2, kPartNote, kPartDepends,
                    kPartProvides, kPartConflicts, kPartImage});
  reader.nextPart();
  const bool bundle = reader.partType() == kPartBundleHeader;
  if (!readPackageHeader(reader, file)) return false;
  if (!bundle) return true;
  if (reader.partType() == kPartImage) reader.nextPart();
  while (reader.partType() == kPartHeader) {
    std::unique_ptr<Package> member(new Package());
    if (!readPackageHeader(reader, member.get())) return false;
    file->members.push_back(member.release());
    if (reader.partType() == kPartImage) reader.nextPart();
  }
  return !file->members.empty();
}

void deletePackageFile(PackageFile* file) {
  for (Package* member : file->members) delete member;
  delete file;
}

// Owns the scanned package files and their members for the length of a run.
class PackageFileList {
 public:
  PackageFileList() = default;
  ~PackageFileList() {
    for (PackageFile* file : files) deletePackageFile(file);
  }
  PackageFileList(const PackageFileList&) = delete;
  PackageFileList& operator=(const PackageFileList&) = delete;

  std::vector<PackageFile*> files;
};

// The floor is the first number in the file. Anything that is not an
// unsigned decimal that fits 32 bits (no digits, a sign, too many digits)
// reads as 0 on every build, whatever the width of long.
uint32_t readDowngradeFloor(InstallFlags* flags) {
  FILE* marker = fopen(kDowngradeMarkerPath, "r");
  if (marker == nullptr) return kNoFloor;
  *flags |= install_flag::allowDowngrade;
  int c = fgetc(marker);
  while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f')
    c = fgetc(marker);
  uint64_t floor = 0;
  for (; c >= '0' && c <= '9'; c = fgetc(marker)) {
    floor = floor * 10 + static_cast<uint64_t>(c - '0');
    if (floor > 0xFFFFFFFFu) {
      floor = 0;
      break;
    }
  }
  fclose(marker);
  return static_cast<uint32_t>(floor);
}

bool fileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// Names served by an enabled record before the run: its own and what it
// provides.
std::set<std::string> enabledNames(const Repository& repository) {
  std::set<std::string> names;
  for (const InstalledPackage* record : repository.packages) {
    if (record->disabled) continue;
    names.insert(record->name);
    for (const Dependency& provided : record->provides)
      names.insert(provided.name);
  }
  return names;
}

// Every name that an enabled record served before is served again: its
// disabled provider is enabled unless an enabled record overrides it.
std::vector<InstalledPackage*> providersToEnable(
    const Repository& repository, const std::set<std::string>& names) {
  std::vector<InstalledPackage*> toEnable;
  const PackageIndex index(repository.packages);
  for (const std::string& name : names) {
    Dependency wanted;
    wanted.name = name;
    InstalledPackage* found = nullptr;
    for (size_t i : index.answering(name)) {
      InstalledPackage* record = repository.packages[i];
      if (record->name != name && !providesMatch(*record, wanted)) continue;
      found = record;
      if (!record->disabled) break;
    }
    if (found != nullptr && found->disabled &&
        index.findOverriding(*found) == nullptr)
      toEnable.push_back(found);
  }
  return toEnable;
}

// The package files of the first download directory that holds any: the
// one the router downloads into (unless told to pass it over), then the two
// on flash.
void findPackageFiles(Repository& repository, std::vector<PackageFile*>* list) {
  if (!fileExists(kDownloadIgnoreMarker))
    scanPackageDir(repository, kDownloadDir, list);
  if (list->empty()) {
    scanPackageDir(repository, kFlashPackageDir, list);
    if (list->empty()) scanPackageDir(repository, kFlashVarPackageDir, list);
  }
}

// The states users chose for installed packages, which their new versions
// keep.
UserChoices userChoicesOf(const Repository& repository) {
  UserChoices userChoices;
  for (const InstalledPackage* record : repository.packages) {
    if (record->userChoice) userChoices[record->name] = record->disabled;
  }
  return userChoices;
}

}  // namespace

void scanPackageDir(Repository& repository, const std::string& directory,
                    std::vector<PackageFile*>* list) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    const std::string path = directory + name;
    if (!endsWith(path, ".orp") && !endsWith(path, ".zmb")) continue;
    PackageFile* file = new PackageFile();
    file->path = path;
    file->sourcePath = path;
    if (readPackageFile(file)) {
      list->push_back(file);
    } else {
      printError(repository.console, "broken package %s", name.c_str());
      deletePackageFile(file);
    }
  }
  closedir(dir);
}

std::vector<Package> upgradeRun(Repository& repository, Manifest& manifest,
                                InstallFlags flags, PostLog& postLog) {
  std::vector<Package> result;
  const uint32_t floor = readDowngradeFloor(&flags);

  PackageFileList found;
  findPackageFiles(repository, &found.files);
  std::vector<Package*> candidates(found.files.begin(), found.files.end());
  selectCandidates(repository, candidates, floor, true);

  const UserChoices userChoices = userChoicesOf(repository);
  const std::set<std::string> servedNames = enabledNames(repository);

  if (!candidates.empty()) postLog.takeOver(repository.console);

  for (Package* candidate : candidates) {
    // Every candidate is one of the package files found.
    assert(dynamic_cast<PackageFile*>(candidate) != nullptr);
    PackageFile* file = static_cast<PackageFile*>(candidate);
    FileReadBuf source(file->path);
    if (!source.isOpen()) continue;
    std::istream in(&source);
    const StreamInstallResult run =
        streamInstallRun(repository, manifest, in, flags, userChoices, nullptr);
    if (run.status != kStreamInstalled) {
      cancelManifest(manifest);
      return std::vector<Package>();
    }
    if (file->storedAsImage) {
      const std::string imagePath = repositoryDir(file->name) + "image";
      if (run.bootImage) {
        manifest.addMove(kBootImagePath, file->path);
        manifest.addLink(imagePath, kBootImagePath);
      } else {
        manifest.addMove(imagePath, file->path);
      }
    }
    result.push_back(*file);
  }

  enablePackages(repository, manifest,
                 providersToEnable(repository, servedNames), 1);

  if (repository.packages.empty()) {
    printError(repository.console, "router installation failed!!!");
    cancelManifest(manifest);
    return std::vector<Package>();
  }
  return result;
}
