// Recording and removing repository entries through the Manifest.
//
// An upgrade keeps the old repository directory (the install withdraws the
// removal of the directory so that the new entry's files can go into it), so
// every meta file the new entry does not write must have its removal
// scheduled, or a stale copy would describe the new package at the next load.

#include "repo/repository_writer.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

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

// Flushes and closes a staged file. True when every byte reached the file;
// otherwise *error is why: stagingError when the file could not be made,
// else the error number the failed write left.
bool finish(std::ofstream& out, int stagingError, int* error) {
  if (!out.is_open()) {
    *error = stagingError;
    return false;
  }
  out.flush();
  if (!out.good()) {
    *error = errno;
    out.close();
    return false;
  }
  out.close();
  return true;
}

bool writeVersion(const InstalledPackage& package, Manifest& manifest,
                  const std::string& path, int* error) {
  int stagingError = 0;
  std::ofstream out =
      stageFile(manifest, path, kVersionSizeHint, 0, &stagingError);
  out << package.version << ' ' << package.buildTime << '\n';
  return finish(out, stagingError, error);
}

bool writeBundle(const InstalledPackage& package, Manifest& manifest,
                 const std::string& path, int* error) {
  int stagingError = 0;
  std::ofstream out =
      stageFile(manifest, path, kBundleSizeHint, 0, &stagingError);
  out << package.bundle.name << '\n';
  return finish(out, stagingError, error);
}

// Each path without its leading "/"; the loader puts it back.
bool writeFiles(const InstalledPackage& package, Manifest& manifest,
                const std::string& path, int* error) {
  int stagingError = 0;
  std::ofstream out =
      stageFile(manifest, path, kFilesSizeHint, 0, &stagingError);
  for (const std::string& file : package.files) {
    if (file.empty()) continue;
    if (file[0] == '/') {
      out.write(file.data() + 1, static_cast<std::streamsize>(file.size() - 1));
    } else {
      out << file;
    }
    out << '\n';
  }
  return finish(out, stagingError, error);
}

// State files are written without a check: a failure shows as the package
// coming up in its previous state.
void writeState(Manifest& manifest, const std::string& path, const char* word) {
  std::ofstream out = stageFile(manifest, path, kStateSizeHint, 0);
  out << word << '\n';
}

bool fail(Console& console, const InstalledPackage& package,
          const char* label, int error) {
  reportWriteFailure(console, displayName(package), label, error);
  return false;
}

// The meta files of a package kept as meta files.
bool writeMetaFiles(Console& console, const InstalledPackage& package,
                    Manifest& manifest, const std::string& dir) {
  int error = 0;
  if (!writeVersion(package, manifest, dir + "version", &error)) {
    return fail(console, package, "meta/version", error);
  }
  if (!writeList(manifest, dir + "deps", package.depends, false, &error)) {
    return fail(console, package, "meta/deps", error);
  }
  if (package.provides.empty()) {
    manifest.scheduleRemoval(dir + "provides");
  } else if (!writeList(manifest, dir + "provides", package.provides, true,
                        &error)) {
    return fail(console, package, "meta/provides", error);
  }
  if (package.conflicts.empty()) {
    manifest.scheduleRemoval(dir + "conflicts");
  } else if (!writeList(manifest, dir + "conflicts", package.conflicts,
                        false, &error)) {
    return fail(console, package, "meta/conflicts", error);
  }
  if (package.bundle.name.empty()) {
    manifest.scheduleRemoval(dir + "bundle");
  } else if (!writeBundle(package, manifest, dir + "bundle", &error)) {
    return fail(console, package, "meta/bundle", error);
  }
  if (package.isBundle) {
    // A stale "files" would make the loader take the bundle for a package.
    manifest.scheduleRemoval(dir + "files");
  } else if (!writeFiles(package, manifest, dir + "files", &error)) {
    return fail(console, package, "meta/files", error);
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
    int error = 0;
    if (package.files.empty() || package.isBundle) {
      manifest.scheduleRemoval(dir + "files");
    } else if (!writeFiles(package, manifest, dir + "files", &error)) {
      return fail(console, package, "meta/files", error);
    }
  } else if ((package.flags & kFlagNoMetaFiles) == 0) {
    if (!writeMetaFiles(console, package, manifest, dir)) return false;
  }

  if (package.disabled) {
    writeState(manifest, dir + "disabled", package.userChoice ? "user" : "auto");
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

bool writeList(Manifest& manifest, const std::string& path,
               const std::vector<Dependency>& list, bool withOrder,
               int* error) {
  int stagingError = 0;
  std::ofstream out =
      stageFile(manifest, path, kListSizeHint, 0, &stagingError);
  for (const Dependency& entry : list) {
    out << entry.name << ' ' << entry.minVersion << ' ' << entry.maxVersion;
    if (withOrder) out << ' ' << entry.order;
    out << '\n';
  }
  return finish(out, stagingError, error);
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
