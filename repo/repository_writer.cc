// Recording and removing repository entries through the Manifest.
//
// An upgrade keeps the old repository directory (the install withdraws the
// removal of the directory so that the new entry's files can go into it), so
// every meta file the new entry does not write must have its removal
// scheduled, or a stale copy would describe the new package at the next load.

#include "repo/repository_writer.h"

#include <sys/stat.h>

#include <string>

#include "console/console.h"
#include "repo/repository.h"
#include "staging/device_paths.h"
#include "staging/manifest.h"
#include "staging/staging_area.h"

namespace {

constexpr uint32_t kVersionSizeHint = 32;
constexpr uint32_t kListSizeHint = 1024;
constexpr uint32_t kBundleSizeHint = 16;
constexpr uint32_t kFilesSizeHint = 4096;
constexpr uint32_t kStateSizeHint = 8;

std::string versionText(const InstalledPackage& package) {
  return std::to_string(package.version) + " " +
         std::to_string(package.buildTime) + "\n";
}

// A depends, provides or conflicts file: one entry per line.
std::string listText(const std::vector<Dependency>& list, bool withOrder) {
  std::string text;
  for (const Dependency& entry : list) {
    text += entry.name + " " + std::to_string(entry.minVersion) + " " +
            std::to_string(entry.maxVersion);
    if (withOrder) text += " " + std::to_string(entry.order);
    text += "\n";
  }
  return text;
}

// Each path without its leading "/"; the loader puts it back.
std::string filesText(const InstalledPackage& package) {
  std::string text;
  for (const std::string& file : package.files) {
    if (file.empty()) continue;
    text.append(file, file[0] == '/' ? 1 : 0, std::string::npos);
    text += "\n";
  }
  return text;
}

// Stages one meta file; a failure is reported as the failure to create
// label.
bool writeMetaFile(Console& console, const InstalledPackage& package,
                   Manifest& manifest, const std::string& path,
                   uint32_t sizeHint, const std::string& text,
                   const char* label) {
  const FileStatus status = stageText(manifest, path, sizeHint, text);
  if (status.ok()) return true;
  reportWriteFailure(console, displayName(package), label,
                     status.errorNumber());
  return false;
}

// State files are written without a check: a failure shows as the package
// coming up in its previous state.
void writeState(Manifest& manifest, const std::string& path, const char* word) {
  stageText(manifest, path, kStateSizeHint, std::string(word) + "\n");
}

// The meta files of a package kept as meta files.
bool writeMetaFiles(Console& console, const InstalledPackage& package,
                    Manifest& manifest, const std::string& dir) {
  if (!writeMetaFile(console, package, manifest, dir + "version",
                     kVersionSizeHint, versionText(package), "meta/version")) {
    return false;
  }
  if (!writeMetaFile(console, package, manifest, dir + "deps", kListSizeHint,
                     listText(package.depends, false), "meta/deps")) {
    return false;
  }
  if (package.provides.empty()) {
    manifest.scheduleRemoval(dir + "provides");
  } else if (!writeMetaFile(console, package, manifest, dir + "provides",
                            kListSizeHint, listText(package.provides, true),
                            "meta/provides")) {
    return false;
  }
  if (package.conflicts.empty()) {
    manifest.scheduleRemoval(dir + "conflicts");
  } else if (!writeMetaFile(console, package, manifest, dir + "conflicts",
                            kListSizeHint, listText(package.conflicts, false),
                            "meta/conflicts")) {
    return false;
  }
  if (package.bundle.name.empty()) {
    manifest.scheduleRemoval(dir + "bundle");
  } else if (!writeMetaFile(console, package, manifest, dir + "bundle",
                            kBundleSizeHint, package.bundle.name + "\n",
                            "meta/bundle")) {
    return false;
  }
  if (package.isBundle) {
    // A stale "files" would make the loader take the bundle for a package.
    manifest.scheduleRemoval(dir + "files");
  } else if (!writeMetaFile(console, package, manifest, dir + "files",
                            kFilesSizeHint, filesText(package), "meta/files")) {
    return false;
  }
  return true;
}

}  // namespace

bool writeEntry(Console& console, const InstalledPackage& package,
                Manifest& manifest) {
  const std::string dir = repositoryDir(package.name);
  if (package.storedAsImage) {
    // The image describes the package, but not the files it put in place:
    // without "files" they could never be removed again.
    if (package.files.empty() || package.isBundle) {
      manifest.scheduleRemoval(dir + "files");
    } else if (!writeMetaFile(console, package, manifest, dir + "files",
                              kFilesSizeHint, filesText(package),
                              "meta/files")) {
      return false;
    }
  } else if ((package.flags & kFlagNoMetaFiles) == 0) {
    if (!writeMetaFiles(console, package, manifest, dir)) return false;
  }

  if (package.disabled) {
    writeState(manifest, dir + "disabled",
               package.userChoice ? "user" : "auto");
  } else {
    manifest.scheduleRemoval(dir + "disabled");
  }
  if (!package.disabled && package.userChoice) {
    writeState(manifest, dir + "enabled", "user");
  } else {
    manifest.scheduleRemoval(dir + "enabled");
  }
  return true;
}

void removeEntry(InstalledPackage* package, Manifest& manifest) {
  // Extraction records full paths ("/flash/bin/x"); older entries hold paths
  // relative to "/flash" ("/bin/x"). Either way exactly the owned file is
  // named.
  for (const std::string& file : package->files) {
    if (isUnderFlash(file)) {
      manifest.scheduleRemoval(file);
    } else {
      manifest.scheduleRemoval(kFlashRoot + file);
    }
  }
  package->files.clear();
  const std::string dir = repositoryDir(package->name);
  manifest.scheduleRemoval(dir);
  manifest.scheduleRemoval(dir + "image");
  if (package->flags & kFlagBootImage) {
    struct stat st;
    if (stat(kBootImagePath, &st) == 0 && st.st_nlink == 1) {
      manifest.scheduleRemoval(kBootImagePath);
    }
  }
  package->action = kActionNone;
}
