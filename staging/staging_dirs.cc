/*
 * Finds and creates the staging directory for each file system under "/flash", caching what stat
 * reports for each directory in directories_ and the staging directory chosen for each device in
 * stagingByDevice_. dirFor climbs from a target through nearestExistingDir, which reads through
 * the lookUp cache, to find the target's device. The flash's own device maps to "/flash/.staging"
 * through flashDir. Another device below "/flash" gets a ".staging" at the top of its mount from
 * foreignDir, which needs flashDir to succeed first because the registration link lives there.
 * releaseEmpty undoes this after a run.
 */
#include "staging/staging_dirs.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "staging/device_paths.h"
#include "staging/paths.h"

// registrationLink appends the device number in lowercase hex, so device 0x801 gives "fs-801".
const char kStagingLinkPrefix[] = "fs-";

namespace {

// The leading slash lets it be appended straight to a mount top and matched as a suffix by
// isForeignStagingDir.
const char kStagingName[] = "/.staging";

// A directory that exists after the call, made private to the installer
// when it is new.
bool ensureDir(const std::string& dir) {
  // An existing entry is accepted only when stat shows a directory; any other mkdir failure, such
  // as a missing parent, gives false.
  if (mkdir(dir.c_str(), 0700) == 0) return true;
  struct stat st;
  return errno == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 32 bytes hold "fs-" plus the at most 16 hex digits of a 64-bit device number.
std::string registrationLink(dev_t device) {
  char name[32];
  snprintf(name, sizeof name, "%s%llx", kStagingLinkPrefix,
           static_cast<unsigned long long>(device));
  return std::string(kFlashStagingDir) + "/" + name;
}

}  // namespace

// The trailing slash keeps "/flash" itself and names like "/flashx" out, so callers test
// kFlashRoot separately.
bool isUnderFlash(const std::string& path) {
  const std::string prefix = std::string(kFlashRoot) + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// A missing path is cached as not existing too, so a directory made later stays unseen until
// forgetDirectories. The returned reference stays valid across later insertions, because std::map
// does not move its elements.
const StagingDirs::DirInfo& StagingDirs::lookUp(const std::string& dir) {
  auto found = directories_.find(dir);
  if (found != directories_.end()) return found->second;
  struct stat st;
  DirInfo info{stat(dir.c_str(), &st) == 0, false, 0};
  if (info.exists) {
    info.isDirectory = S_ISDIR(st.st_mode);
    info.device = st.st_dev;
  }
  return directories_.emplace(dir, info).first->second;
}

// Starts at the parent, so path itself is never examined. With only "/flash" existing,
// "/flash/a/b/f" gives kDirectory and "/flash". If "/flash/a" is a regular file, the result is
// kNotDirectory.
StagingDirs::Above StagingDirs::nearestExistingDir(const std::string& path,
                                                   std::string* dir,
                                                   dev_t* device) {
  std::string above = parentDir(path);
  for (;;) {
    const DirInfo& info = lookUp(above);
    if (info.exists) {
      if (!info.isDirectory) return Above::kNotDirectory;
      *dir = above;
      *device = info.device;
      return Above::kDirectory;
    }
    if (isTopDir(above)) return Above::kNothing;
    above = parentDir(above);
  }
}

// Remembered only on success, so a missing "/flash" is looked up again, through the cache, on the
// next call.
bool StagingDirs::flashDevice(dev_t* device) {
  if (!flashDeviceKnown_) {
    const DirInfo& info = lookUp(kFlashRoot);
    if (!info.exists) return false;
    flashDevice_ = info.device;
    flashDeviceKnown_ = true;
  }
  *device = flashDevice_;
  return true;
}

std::string StagingDirs::flashDir() {
  dev_t device;
  if (!flashDevice(&device)) return std::string();
  if (stagingByDevice_.count(device) != 0) return kFlashStagingDir;
  if (!ensureDir(kFlashStagingDir)) return std::string();
  stagingByDevice_[device] = kFlashStagingDir;
  return kFlashStagingDir;
}

std::string StagingDirs::dirFor(const std::string& targetPath) {
  std::string nearest;
  dev_t device;
  if (nearestExistingDir(targetPath, &nearest, &device) != Above::kDirectory ||
      (nearest != kFlashRoot && !isUnderFlash(nearest))) {
    return std::string();
  }
  auto known = stagingByDevice_.find(device);
  if (known != stagingByDevice_.end()) return known->second;
  dev_t flash;
  if (!flashDevice(&flash)) return std::string();
  if (device == flash) return flashDir();

  // Another file system mounted below "/flash": its top is the highest
  // directory above the target that is still on it.
  std::string top = nearest;
  // With a mount at "/flash/ext" and nearest "/flash/ext/a", the walk goes up to "/flash/ext" and
  // stops because "/flash" is on another device, giving "/flash/ext/.staging".
  while (top != kFlashRoot) {
    const std::string parent = parentDir(top);
    const DirInfo& info = lookUp(parent);
    if (!info.exists || info.device != device) break;
    top = parent;
  }
  return foreignDir(top, device);
}

std::string StagingDirs::foreignDir(const std::string& mountTop, dev_t device) {
  if (flashDir().empty()) return std::string();
  const std::string dir = mountTop + kStagingName;
  const std::string link = registrationLink(device);
  if (!ensureDir(dir)) return std::string();
  // symlink fails when the link already exists; such a link is kept only when it points to dir.
  if (symlink(dir.c_str(), link.c_str()) != 0 && readLinkTarget(link) != dir) {
    return std::string();
  }
  // The start-up sweep learns of this directory only through the link: it
  // must be on disk before the first file staged there can be.
  sync();
  // The directory is recorded only once its link is synced, so isStagedPath and releaseEmpty see
  // only registered directories.
  stagingByDevice_[device] = dir;
  return dir;
}

// The parent must equal the staging directory exactly, so a file in a subdirectory of it does not
// count.
bool StagingDirs::isStagedPath(const std::string& path, dev_t* device) const {
  const std::string dir = parentDir(path);
  for (const auto& item : stagingByDevice_) {
    if (item.second != dir) continue;
    *device = item.first;
    return true;
  }
  return false;
}

bool isForeignStagingDir(const std::string& dir) {
  const std::string name = kStagingName;
  return isUnderFlash(dir) && dir.size() > name.size() &&
         dir.compare(dir.size() - name.size(), name.size(), name) == 0;
}

void StagingDirs::releaseEmpty() {
  for (const auto& item : stagingByDevice_) {
    const std::string& dir = item.second;
    if (dir == kFlashStagingDir) continue;
    // The link goes only once its directory is gone, whether removed now or already missing. A
    // directory still holding staged files keeps its registration.
    if (rmdir(dir.c_str()) == 0 || errno == ENOENT) {
      unlink(registrationLink(item.first).c_str());
    }
  }
  // Also when another process made it: a saved MANIFEST's staged files live
  // there until this process commits or cancels them.
  rmdir(kFlashStagingDir);
  stagingByDevice_.clear();
}
