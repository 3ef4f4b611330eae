#include "staging/settle.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "staging/file_copy.h"
#include "staging/staging_dirs.h"

std::set<std::string> settleMoves(Manifest& manifest, bool showProgress) {
  StagingDirs& dirs = manifest.stagingDirs();
  // Usually every source is already staged beside its target's file system:
  // only the others are collected (setEntry may not run during the walk).
  std::vector<std::pair<std::string, std::string>> elsewhere;
  for (const auto& item : manifest.entries()) {
    const ManifestOp kind = item.second.kind;
    if (kind != ManifestOp::Move && kind != ManifestOp::StagedMove) continue;
    const std::string& path = item.first;
    const std::string& source = item.second.argument;
    std::string targetDir;
    dev_t targetDevice;
    if (dirs.nearestExistingDir(path, &targetDir, &targetDevice) !=
        StagingDirs::Above::kDirectory) {
      continue;
    }
    dev_t sourceDevice;
    if (!dirs.isStagedPath(source, &sourceDevice)) {
      struct stat st;
      // A missing source shows as the commit's failed rename.
      if (stat(source.c_str(), &st) != 0) continue;
      sourceDevice = st.st_dev;
    }
    if (sourceDevice != targetDevice) elsewhere.emplace_back(path, source);
  }

  std::set<std::string> copies;
  for (const auto& move : elsewhere) {
    const std::string& path = move.first;
    const std::string dir = dirs.dirFor(path);
    std::string copy;
    if (dir.empty() ||
        !copyToTemporary(move.second, dir, showProgress, &copy).ok()) {
      copies.insert(path);
      continue;
    }
    manifest.setEntry(path, ManifestOp::StagedMove, copy);
  }
  return copies;
}
