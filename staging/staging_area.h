// New content is never written to its final path: stageFile makes a
// temporary file (in the staging directory of the target's file system when
// that has room, else in "/ram") and records in the Manifest that it moves to
// the target at commit.
// hasEnoughSpace simulates a Manifest's commit on "/flash/boot" and "/flash"
// and says whether enough free space would remain.
#ifndef STAGING_STAGING_AREA_H_
#define STAGING_STAGING_AREA_H_

#include <cstdint>
#include <fstream>
#include <string>

#include "staging/file_status.h"
#include "staging/manifest.h"

// Makes the new temporary file and opens *out on it (closing whatever *out
// had open). mode 0 keeps the 0600 of mkstemp. When the file cannot be
// made, *out is left closed and nothing is recorded; a file standing where
// a directory above the target must go fails as ENOTDIR.
FileStatus stageFile(Manifest& manifest, const std::string& targetPath,
                     uint32_t expectedSize, uint32_t mode, std::ofstream* out);
// Stages a new file holding text, with the mode 0600, as stageFile would
// place it. A file that was made but could not be written whole stays
// recorded in the Manifest, for the cancel to delete.
FileStatus stageText(Manifest& manifest, const std::string& targetPath,
                     uint32_t expectedSize, const std::string& text);

// A new, empty temporary file in "/flash/.staging", for content whose
// target is not known yet (the standard-input copy of a package); the
// caller records it in the Manifest or deletes it. *path names it. Its
// permissions are those of a newly created file (0666 less the umask). Not
// open when it cannot be made.
std::ofstream makeFlashTemporary(Manifest& manifest, std::string* path);

bool hasEnoughSpace(const Manifest& manifest);

// Whether path names a temporary file as stageFile makes them: a base name of
// "tmp" and six letters or digits. Package files (".orp", ".zmb") never match.
bool isStagingTempFile(const std::string& path);

#endif  // STAGING_STAGING_AREA_H_
