#include "staging/settle.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "staging/file_copy.h"
#include "staging/staging_dirs.h"

std::set<std::string> settleMoves(Manifest& manifest, bool showProgress) {
  StagingDirs& dirs = manifest.stagingDirs();
  std::vector<std::pair<std::string, std::string>> moves;
  for (const auto& item : manifest.entries()) {
    const ManifestOp kind = item.second.kind;
    if (kind == ManifestOp::Move || kind == ManifestOp::StagedMove) {
      moves.emplace_back(item.first, item.second.argument);
    }
  }

  std::set<std::string> copies;
  for (const auto& move : moves) {
    const std::string& path = move.first;
    const std::string& source = move.second;
    dev_t targetDevice;
    if (dirs.nearestExistingDir(path, &targetDevice).empty()) continue;
    dev_t sourceDevice;
    if (!dirs.isStagedPath(source, &sourceDevice)) {
      struct stat st;
      // A missing source is reported by the commit's rename.
      if (stat(source.c_str(), &st) != 0) continue;
      sourceDevice = st.st_dev;
    }
    if (sourceDevice == targetDevice) continue;
    const std::string dir = dirs.dirFor(path);
    std::string copy;
    if (dir.empty() ||
        !copyToTemporary(source, dir, showProgress, &copy)) {
      copies.insert(path);
      continue;
    }
    manifest.setEntry(path, ManifestOp::StagedMove, copy);
  }
  return copies;
}
