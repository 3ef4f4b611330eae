#include "staging/manifest_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "staging/file_descriptor.h"
#include "staging/line_reader.h"

namespace {

// The file has no quoting: a blank separates fields and a line feed ends an
// entry, so neither may appear inside one.
bool isPlainField(const std::string& text) {
  return !text.empty() && text.find_first_of(" \n") == std::string::npos;
}

std::string entryLine(const std::string& path, const ManifestEntry& entry) {
  switch (entry.kind) {
    case ManifestOp::Remove:
      return "U " + path + "\n";
    case ManifestOp::Link:
      return "L " + path + " " + entry.argument + "\n";
    case ManifestOp::Move:
    case ManifestOp::StagedMove:
      return "M " + path + " " + entry.argument + "\n";
  }
  return std::string();
}

}  // namespace

bool readManifestFile(Manifest& manifest, const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  LineReader reader(fd.get());
  std::string line;
  bool result = true;
  for (;;) {
    if (!reader.next(&line)) {
      result = reader.failed() ? !manifest.empty() : true;
      break;
    }
    if (line.empty()) break;  // an empty line ends the entries

    // At most three fields; the third keeps whatever follows the second
    // blank, and is refused below when that holds another blank.
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (fields.size() < 2) {
      std::string::size_type blank = line.find(' ', start);
      if (blank == std::string::npos) break;
      fields.push_back(line.substr(start, blank - start));
      start = blank + 1;
    }
    fields.push_back(line.substr(start));

    if (fields.size() < 2) {
      result = false;
      break;
    }
    const std::string& kind = fields[0];
    if (kind != "U" && kind != "L" && kind != "M") continue;
    // A field that is empty or holds a blank was never written by us: the
    // file is damaged from here on.
    if (!isPlainField(fields[1])) {
      result = false;
      break;
    }
    if (kind == "U") {
      manifest.setEntry(fields[1], ManifestOp::Remove, std::string());
      continue;
    }
    if (fields.size() < 3 || !isPlainField(fields[2])) {
      result = false;
      break;
    }
    manifest.setEntry(fields[1],
                      kind == "L" ? ManifestOp::Link : ManifestOp::Move,
                      fields[2]);
  }
  return result;
}

FileStatus writeManifestFile(const Manifest& manifest,
                             const std::string& path) {
  for (const auto& item : manifest.entries()) {
    const ManifestEntry& entry = item.second;
    if (!isPlainField(item.first)) return FileStatus::failure(EINVAL);
    if (entry.kind != ManifestOp::Remove && !isPlainField(entry.argument)) {
      return FileStatus::failure(EINVAL);
    }
  }

  // Written beside the target and renamed over it when complete, so the file
  // is either whole or not there at all.
  std::string tempPath = path + ".tmpXXXXXX";
  FileDescriptor fd(mkstemp(&tempPath[0]));
  if (fd.get() < 0) return FileStatus::failure(errno);
  FileStatus status;
  if (fchmod(fd.get(), createdFileMode()) != 0) {
    status = FileStatus::failure(errno);
  }
  for (const auto& item : manifest.entries()) {
    if (!status.ok()) break;
    const std::string line = entryLine(item.first, item.second);
    status = writeAll(fd.get(), line.data(), line.size());
  }
  const FileStatus closed = fd.closeNow();
  if (status.ok()) status = closed;
  if (status.ok() && rename(tempPath.c_str(), path.c_str()) != 0) {
    status = FileStatus::failure(errno);
  }
  if (!status.ok()) unlink(tempPath.c_str());
  return status;
}
