#include "package/file_extraction.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <vector>

#include "console/console.h"
#include "package/cpu_class.h"
#include "package/format.h"
#include "package/inflate_stream_buf.h"
#include "package/install_progress.h"
#include "package/package_names.h"
#include "package/package_reader.h"
#include "repo/package.h"
#include "staging/device_paths.h"
#include "staging/staging_area.h"

namespace {

const size_t kCopyChunk = 16384;

// A regular file needs a name whose last component names a file: "bin/",
// "/" or "bin/." would aim at a directory (and "/" would even stage its
// temporary file outside "/flash"), so the commit could not put the file in
// place and the package would be left half installed.
bool namesAFile(const std::string& name) {
  const size_t slash = name.rfind('/');
  const std::string last =
      slash == std::string::npos ? name : name.substr(slash + 1);
  return !last.empty() && last != ".";
}

}  // namespace

std::string extractionTarget(const InstalledPackage& package,
                             const std::string& recordName) {
  std::string target = kFlashRoot;
  if (package.disabled) target = kDisabledFilesRoot + package.name;
  if (recordName.empty() || recordName[0] != '/') target += "/";
  return target + recordName;
}

bool extractFiles(Console& console, InstalledPackage& package,
                  Manifest& manifest, PackageReader& reader) {
  InflateStream archive(reader.rdbuf());
  std::vector<char> chunk(kCopyChunk);
  while (archive.good()) {
    // A record header cut short ends the archive; the signature check that
    // follows covers every compressed byte, so damage is caught there.
    ArchiveRecordHeader header;
    if (readArchiveRecordHeader(archive, &header) != RecordHeaderRead::kRead)
      break;
    const uint32_t mode = header.mode;
    const int cpuClass = header.cpuClass;
    const uint32_t size = header.size;
    const uint32_t nameLength = header.nameLength;

    std::string name(nameLength, '\0');
    archive.read(&name[0], nameLength);
    if (static_cast<uint32_t>(archive.gcount()) != nameLength ||
        !isUsableArchiveName(name)) {
      reportBrokenPackage(console, displayName(package));
      return false;
    }

    bool wanted = (mode & kModeTypeMask) == kModeRegularFile;
    if (wanted && !namesAFile(name)) {
      reportBrokenPackage(console, displayName(package));
      return false;
    }
    if (wanted && cpuClass != 0) wanted = processorClass() == cpuClass;
    if (!wanted) {
      archive.seekg(size, std::ios::cur);
      continue;
    }

    const std::string target = extractionTarget(package, name);
    int error = 0;
    std::ofstream out;
    const FileStatus staged =
        stageFile(manifest, target, size, mode & 07777, &out);
    if (!staged.ok()) {
      reportWriteFailure(console, displayName(package), name,
                         staged.errorNumber());
      return false;
    }
    package.files.insert(target);
    for (uint32_t left = size; left > 0;) {
      const size_t step = left < kCopyChunk ? left : kCopyChunk;
      archive.read(chunk.data(), static_cast<std::streamsize>(step));
      if (static_cast<size_t>(archive.gcount()) != step) {
        reportBrokenPackage(console, displayName(package));
        return false;
      }
      out.write(chunk.data(), static_cast<std::streamsize>(step));
      if (out.fail()) {
        error = errno;  // taken before another call can change it
        reportWriteFailure(console, displayName(package), name, error);
        return false;
      }
      left -= static_cast<uint32_t>(step);
    }
    out.close();
    if (out.fail()) {
      error = errno;
      reportWriteFailure(console, displayName(package), name, error);
      return false;
    }
    showInstallProgress(console, package, reader);
  }
  return true;
}
