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
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  LineReader reader(fd);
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
  close(fd);
  return result;
}

bool writeManifestFile(const Manifest& manifest, const std::string& path) {
  for (const auto& item : manifest.entries()) {
    const ManifestEntry& entry = item.second;
    if (!isPlainField(item.first)) return false;
    if (entry.kind != ManifestOp::Remove && !isPlainField(entry.argument)) {
      return false;
    }
  }

  // Written beside the target and renamed over it when complete, so the file
  // is either whole or not there at all.
  std::string tempPath = path + ".tmpXXXXXX";
  int fd = mkstemp(&tempPath[0]);
  if (fd < 0) return false;
  bool ok = fchmod(fd, createdFileMode()) == 0;
  for (const auto& item : manifest.entries()) {
    if (!ok) break;
    const std::string line = entryLine(item.first, item.second);
    ok = writeAll(fd, line.data(), line.size());
  }
  if (close(fd) != 0) ok = false;
  if (ok) ok = rename(tempPath.c_str(), path.c_str()) == 0;
  if (!ok) {
    int error = errno;
    unlink(tempPath.c_str());
    errno = error;
  }
  return ok;
}
