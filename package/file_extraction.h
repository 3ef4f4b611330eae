// Turns a package's file archive part into staged files. The part is one
// zlib stream of file records (30-byte header, name, data); regular files for
// the running processor are staged for their place under "/flash" and added
// to the package's files, everything else is passed over.
#ifndef PACKAGE_FILE_EXTRACTION_H_
#define PACKAGE_FILE_EXTRACTION_H_

#include <string>

struct Console;
class InstalledPackage;
class Manifest;
class PackageReader;

// The reader stands on the archive part. False when the package is broken or
// a file could not be staged; the failure has been reported on console.
bool extractFiles(Console& console, InstalledPackage& package,
                  Manifest& manifest, PackageReader& reader);

// "/flash", then "/x/<package>" for a package installed disabled, then the
// record's name (with a "/" in front unless it has one).
std::string extractionTarget(const InstalledPackage& package,
                             const std::string& recordName);

#endif  // PACKAGE_FILE_EXTRACTION_H_
