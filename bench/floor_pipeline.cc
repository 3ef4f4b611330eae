// The least work an install of a package can do: read the package file,
// digest it with SHA-256 on the way, inflate its file archive with the
// installer's inflater and write each regular file under a target
// directory. No staging, no signature check, no commit: installs are
// measured against this.
//
// Usage: floor_pipeline PACKAGE TARGET_DIR
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "package/format.h"
#include "package/inflate_stream_buf.h"
#include "package/package_reader.h"
#include "repo/file_read_buf.h"

namespace {

// Creates the parent directories of path under root.
void makeParents(const std::string& root, const std::string& name) {
  for (size_t slash = name.find('/', 1); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    mkdir((root + "/" + name.substr(0, slash)).c_str(), 0755);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_pipeline PACKAGE TARGET_DIR\n");
    return 2;
  }
  FileReadBuf source(argv[1]);
  if (!source.isOpen()) return 1;
  std::istream file(&source);
  const std::string root = argv[2];
  PackageReader reader(file, true, nullptr);
  reader.wantParts({kPartArchive});
  if (reader.nextPart() != kPartArchive) return 1;
  InflateStream archive(reader.rdbuf());
  std::vector<char> chunk(16384);
  size_t files = 0;
  for (;;) {
    ArchiveRecordHeader header;
    if (readArchiveRecordHeader(archive, &header) != RecordHeaderRead::kRead)
      break;
    const uint32_t mode = header.mode;
    uint32_t size = header.size;
    std::string name(header.nameLength, '\0');
    if (!archive.read(&name[0], static_cast<std::streamsize>(name.size()))) {
      return 1;
    }
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    if ((mode & kModeTypeMask) != kModeRegularFile) {
      archive.seekg(size, std::ios::cur);
      continue;
    }
    makeParents(root, name);
    std::ofstream out(root + "/" + name, std::ios::binary | std::ios::trunc);
    while (size > 0) {
      const uint32_t step = size < chunk.size() ? size : chunk.size();
      if (!archive.read(chunk.data(), step)) return 1;
      out.write(chunk.data(), step);
      size -= step;
    }
    if (!out) return 1;
    ++files;
  }
  // Digest the rest of the file, as an install does for its signature; the
  // walk's end finishes the digest.
  while (reader.nextPart() != kNoPart) {
  }
  std::printf("%zu files\n", files);
  return 0;
}
