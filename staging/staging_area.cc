#include "staging/staging_area.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <utility>

#include "staging/device_paths.h"
#include "staging/file_descriptor.h"
#include "staging/paths.h"
#include "staging/staging_dirs.h"

namespace {

// Room kept free beyond a file's expected size before it is staged beside
// its target rather than in "/ram".
const uint64_t kStagingReserve = 65536;
// What must stay free on a flash file system that an upgrade fills.
const int64_t kFlashReserve = 32768;

// Where targetPath's file is staged: the staging directory of its file
// system when that has room for expectedSize plus the reserve, else "/ram".
// A target outside "/flash" (no staging directory there) is staged in the
// nearest existing directory above it. False when a file stands where a
// directory above the target must go.
bool stagingDirFor(Manifest& manifest, const std::string& targetPath,
                   uint32_t expectedSize, std::string* dir) {
  StagingDirs& dirs = manifest.stagingDirs();
  std::string nearest;
  dev_t device;
  switch (dirs.nearestExistingDir(targetPath, &nearest, &device)) {
    case StagingDirs::Above::kNotDirectory:
      return false;
    case StagingDirs::Above::kNothing:
      *dir = kRamRoot;
      return true;
    case StagingDirs::Above::kDirectory:
      break;
  }
  *dir = kRamRoot;
  struct statfs fs;
  if (statfs(nearest.c_str(), &fs) != 0) return true;
  const uint64_t freeBytes =
      static_cast<uint64_t>(fs.f_bfree) * static_cast<uint64_t>(fs.f_bsize);
  if (expectedSize + kStagingReserve >= freeBytes) return true;
  if (nearest != kFlashRoot && !isUnderFlash(nearest)) {
    *dir = nearest;
    return true;
  }
  const std::string staging = dirs.dirFor(targetPath);
  if (!staging.empty()) *dir = staging;
  return true;
}

// The directory for stageFile and stageText; an expected size of 0 always
// stages in "/ram" (in "/tmp" where there is none). Fails as ENOTDIR when
// nothing can be put at targetPath.
FileStatus chooseStagingDir(Manifest& manifest, const std::string& targetPath,
                            uint32_t expectedSize, std::string* dir) {
  if (expectedSize != 0) {
    if (!stagingDirFor(manifest, targetPath, expectedSize, dir)) {
      return FileStatus::failure(ENOTDIR);
    }
    return FileStatus();
  }
  struct stat st;
  *dir = stat(kRamRoot, &st) == 0 ? kRamRoot : kHostTempDir;
  return FileStatus();
}

bool isMkstempChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

// Free space of one flash file system while a commit is simulated on it.
struct FsSpace {
  explicit FsSpace(const std::string& mountPath) : path(mountPath) {
    struct statfs fs;
    if (statfs(path.c_str(), &fs) == 0) {
      if (fs.f_bsize > 0) blockSize = static_cast<uint64_t>(fs.f_bsize);
      freeBlocks = static_cast<int64_t>(fs.f_bfree);
      initialFreeBlocks = freeBlocks;
    }
  }

  // A plain prefix test: "/flash/bootimage" lies on "/flash/boot" as far as
  // the accounting goes.
  bool covers(const std::string& other) const {
    return other.compare(0, path.size(), path) == 0;
  }

  int64_t blocksOf(const struct stat& st) const {
    uint64_t size = static_cast<uint64_t>(st.st_size);
    return static_cast<int64_t>((size + blockSize - 1) / blockSize);
  }

  // The blocks that deleting (or replacing) target gives back.
  void credit(const std::string& target) {
    struct stat st;
    if (!covers(target) || stat(target.c_str(), &st) != 0) return;
    freeBlocks += blocksOf(st);
  }

  void debit(const std::string& source, const std::string& destination) {
    if (!covers(destination)) return;
    struct stat sourceStat;
    if (stat(source.c_str(), &sourceStat) != 0) {
      credit(destination);
      return;
    }
    std::string dir = parentDir(destination);
    struct stat dirStat;
    bool found;
    while (!(found = stat(dir.c_str(), &dirStat) == 0) && !isTopDir(dir)) {
      dir = parentDir(dir);
    }
    // A rename within one file system takes no new blocks.
    if (found && dirStat.st_dev == sourceStat.st_dev) return;
    freeBlocks -= blocksOf(sourceStat);
    credit(destination);
  }

  // Space that the simulated commit consumes must leave more than the
  // reserve free; a file system that only gains space always passes.
  bool keepsReserve() const {
    if (freeBlocks >= initialFreeBlocks) return true;
    return freeBlocks * static_cast<int64_t>(blockSize) > kFlashReserve;
  }

  std::string path;
  uint64_t blockSize = 1;
  int64_t freeBlocks = 0;
  int64_t initialFreeBlocks = 0;
};

}  // namespace

namespace {

// A new temporary file in dir, opened for writing in *out, then given mode
// (0: the 0600 it was made with); *path names it.
FileStatus openTemporary(const std::string& dir, mode_t mode,
                         std::ofstream* out, std::string* path) {
  std::string tempPath = dir + "/tmpXXXXXX";
  const int fd = mkstemp(&tempPath[0]);
  if (fd < 0) return FileStatus::failure(errno);
  close(fd);
  // The stream is opened before the mode is set, so that a read-only mode
  // does not keep the content out.
  std::ofstream stream(tempPath,
                       std::ios::out | std::ios::binary | std::ios::trunc);
  if (!stream.is_open()) {
    const FileStatus status = FileStatus::failure(errno);
    unlink(tempPath.c_str());
    return status;
  }
  if (mode != 0) chmod(tempPath.c_str(), mode & 07777);
  *out = std::move(stream);
  *path = tempPath;
  return FileStatus();
}

}  // namespace

FileStatus stageFile(Manifest& manifest, const std::string& targetPath,
                     uint32_t expectedSize, uint32_t mode, std::ofstream* out) {
  out->close();
  std::string stagingDir;
  FileStatus status =
      chooseStagingDir(manifest, targetPath, expectedSize, &stagingDir);
  if (!status.ok()) return status;
  std::string tempPath;
  status = openTemporary(stagingDir, mode, out, &tempPath);
  if (status.ok())
    manifest.setEntry(targetPath, ManifestOp::StagedMove, tempPath);
  return status;
}

FileStatus stageText(Manifest& manifest, const std::string& targetPath,
                     uint32_t expectedSize, const std::string& text) {
  std::string stagingDir;
  const FileStatus status =
      chooseStagingDir(manifest, targetPath, expectedSize, &stagingDir);
  if (!status.ok()) return status;
  std::string tempPath = stagingDir + "/tmpXXXXXX";
  FileDescriptor fd(mkstemp(&tempPath[0]));
  if (fd.get() < 0) return FileStatus::failure(errno);
  // From here the Manifest owns the file: a cancel deletes it, written or
  // not.
  manifest.setEntry(targetPath, ManifestOp::StagedMove, tempPath);
  // The close is not looked at: every byte has been handed over by then,
  // and the commit's sync() is what puts them on disk.
  return writeAll(fd.get(), text.data(), text.size());
}

std::ofstream makeFlashTemporary(Manifest& manifest, std::string* path) {
  std::ofstream out;
  const std::string dir = manifest.stagingDirs().flashDir();
  if (dir.empty()) return out;
  // What the file would have had if it had been created directly.
  openTemporary(dir, createdFileMode(), &out, path);
  return out;
}

bool hasEnoughSpace(const Manifest& manifest) {
  FsSpace spaces[2] = {FsSpace(kBootFileSystem), FsSpace(kFlashRoot)};
  for (const auto& item : manifest.entries()) {
    const ManifestEntry& entry = item.second;
    for (FsSpace& space : spaces) {
      switch (entry.kind) {
        case ManifestOp::Remove:
          space.credit(item.first);
          break;
        case ManifestOp::Move:
        case ManifestOp::StagedMove:
          space.debit(entry.argument, item.first);
          break;
        case ManifestOp::Link:
          break;
      }
    }
  }
  for (const FsSpace& space : spaces) {
    if (!space.keepsReserve()) return false;
  }
  return true;
}

bool isStagingTempFile(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() != 9 || name.compare(0, 3, "tmp") != 0) return false;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!isMkstempChar(name[i])) return false;
  }
  return true;
}
