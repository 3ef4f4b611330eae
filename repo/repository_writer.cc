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
#include "staging/manifest.h"
#include "staging/staging_area.h"

namespace {

constexpr uint32_t kVersionSizeHint = 32;
constexpr uint32_t kListSizeHint = 1024;
constexpr uint32_t kBundleSizeHint = 16;
constexpr uint32_t kFilesSizeHint = 4096;
constexpr uint32_t kStateSizeHint = 8;

const char kBootImage[] = "/flash/bootimage";

// Flushes and closes a staged file. True when every byte reached the file.
// On failure errno is the one the failed write left, whatever closing did.
bool finish(std::ofstream& out) {
  out.flush();
  if (!out.good()) {
    const int error = errno;
    out.close();
    errno = error;
    return false;
  }
  out.close();
  return true;
}

bool writeVersion(const InstalledPackage& package, Manifest& manifest,
                  const std::string& path) {
  std::ofstream out = stageFile(manifest, path, kVersionSizeHint, 0);
  out << package.version << ' ' << package.buildTime << '\n';
  return finish(out);
}

bool writeBundle(const InstalledPackage& package, Manifest& manifest,
                 const std::string& path) {
  std::ofstream out = stageFile(manifest, path, kBundleSizeHint, 0);
  out << package.bundle.name << '\n';
  return finish(out);
}

// Each path without its leading "/"; the loader puts it back.
bool writeFiles(const InstalledPackage& package, Manifest& manifest,
                const std::string& path) {
  std::ofstream out = stageFile(manifest, path, kFilesSizeHint, 0);
  for (const std::string& file : package.files) {
    if (file.empty()) continue;
    if (file[0] == '/') {
      out.write(file.data() + 1, static_cast<std::streamsize>(file.size() - 1));
    } else {
      out << file;
    }
    out << '\n';
  }
  return finish(out);
}

// State files are written without a check: a failure shows as the package
// coming up in its previous state.
void writeState(Manifest& manifest, const std::string& path, const char* word) {
  std::ofstream out = stageFile(manifest, path, kStateSizeHint, 0);
  out << word << '\n';
}

bool fail(const InstalledPackage& package, const char* label) {
  reportWriteFailure(package, label);
  return false;
}

// The meta files of a package kept as meta files.
bool writeMetaFiles(const InstalledPackage& package, Manifest& manifest,
                    const std::string& dir) {
  if (!writeVersion(package, manifest, dir + "version")) {
    return fail(package, "meta/version");
  }
  if (!writeList(manifest, dir + "deps", package.depends, false)) {
    return fail(package, "meta/deps");
  }
  if (package.provides.empty()) {
    manifest.scheduleRemoval(dir + "provides");
  } else if (!writeList(manifest, dir + "provides", package.provides, true)) {
    return fail(package, "meta/provides");
  }
  if (package.conflicts.empty()) {
    manifest.scheduleRemoval(dir + "conflicts");
  } else if (!writeList(manifest, dir + "conflicts", package.conflicts,
                        false)) {
    return fail(package, "meta/conflicts");
  }
  if (package.bundle.name.empty()) {
    manifest.scheduleRemoval(dir + "bundle");
  } else if (!writeBundle(package, manifest, dir + "bundle")) {
    return fail(package, "meta/bundle");
  }
  if (package.isBundle) {
    // A stale "files" would make the loader take the bundle for a package.
    manifest.scheduleRemoval(dir + "files");
  } else if (!writeFiles(package, manifest, dir + "files")) {
    return fail(package, "meta/files");
  }
  return true;
}

}  // namespace

bool writeEntry(const InstalledPackage& package, Manifest& manifest) {
  const std::string dir = repositoryDir(package.name);
  if (package.storedAsImage) {
    // The image describes the package, but not the files it put in place:
    // without "files" they could never be removed again.
    if (package.files.empty() || package.isBundle) {
      manifest.scheduleRemoval(dir + "files");
    } else if (!writeFiles(package, manifest, dir + "files")) {
      return fail(package, "meta/files");
    }
  } else if ((package.flags & kFlagNoMetaFiles) == 0) {
    if (!writeMetaFiles(package, manifest, dir)) return false;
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
               const std::vector<Dependency>& list, bool withOrder) {
  std::ofstream out = stageFile(manifest, path, kListSizeHint, 0);
  for (const Dependency& entry : list) {
    out << entry.name << ' ' << entry.minVersion << ' ' << entry.maxVersion;
    if (withOrder) out << ' ' << entry.order;
    out << '\n';
  }
  return finish(out);
}

void removeEntry(InstalledPackage* package, Manifest& manifest) {
  // Extraction records full paths ("/flash/bin/x"); older entries hold paths
  // relative to "/flash" ("/bin/x"). Either way exactly the owned file is
  // named.
  for (const std::string& file : package->files) {
    if (file.compare(0, 7, "/flash/") == 0) {
      manifest.scheduleRemoval(file);
    } else {
      manifest.scheduleRemoval("/flash" + file);
    }
  }
  package->files.clear();
  const std::string dir = repositoryDir(package->name);
  manifest.scheduleRemoval(dir);
  manifest.scheduleRemoval(dir + "image");
  if (package->flags & kFlagBootImage) {
    struct stat st;
    if (stat(kBootImage, &st) == 0 && st.st_nlink == 1) {
      manifest.scheduleRemoval(kBootImage);
    }
  }
  package->action = kActionNone;
}
