#include "package/image_records.h"

#include <istream>
#include <memory>

#include "package/package_reader.h"
#include "repo/file_read_buf.h"
#include "repo/package.h"
#include "repo/repository.h"
#include "repo/repository_loader.h"

namespace {

// Reads the records of one image: a single package, or the members of a
// bundle followed by the bundle. record is appended or deleted.
void loadImage(Repository& repository, std::istream& image,
               InstalledPackage* record) {
  PackageReader reader(image, false, nullptr);
  reader.wantParts({kPartBundleHeader, kPartHeader, kPartText24, kPartNote,
                    kPartDepends, kPartProvides, kPartConflicts});
  reader.nextPart();
  if (reader.partType() != kPartBundleHeader) {
    // A record without a readable header keeps its directory name and
    // version 0; loadEntry then reads its meta files.
    readPackageHeader(reader, record);
    repository.packages.push_back(record);
    return;
  }
  readPackageHeader(reader, record);
  Dependency reference;
  reference.name = record->name;
  reference.minVersion = record->version;
  reference.maxVersion = record->version;
  while (reader.partType() == kPartHeader) {
    InstalledPackage* member = new InstalledPackage();
    const bool ok = readPackageHeader(reader, member);
    if (member->name.empty()) {
      // No name, no record: it would stand for the repository root itself.
      delete member;
    } else {
      member->bundle = reference;
      repository.packages.push_back(member);
    }
    // A header that could not be read leaves the reader on the same part;
    // going on would read it again forever.
    if (!ok) break;
  }
  repository.packages.push_back(record);
}

}  // namespace

bool scanImages(Repository& repository, const std::string& directory,
                bool fromImageDirectory, int* openError) {
  return forEachEntryName(
      repository,
      [&](const char* name) {
        std::unique_ptr<InstalledPackage> record(new InstalledPackage(name));
        const std::string imagePath =
            fromImageDirectory ? directory + name
                               : repositoryDir(record->name) + "image";
        FileReadBuf file(imagePath);
        if (!file.isOpen()) {
          checkRead(repository, imagePath, file);
          return;
        }
        std::istream image(&file);
        loadImage(repository, image, record.release());
        // The reader takes a failed read for the end of the file, as it
        // would a file cut short; only the file itself knows the difference.
        checkRead(repository, imagePath, file);
      },
      openError);
}
