// The MANIFEST file: a Manifest saved by a "--safe" upgrade so that a later
// process can commit or cancel it. One line per entry, in key order:
// "U path", "L path target", "M path source".
#ifndef STAGING_MANIFEST_FILE_H_
#define STAGING_MANIFEST_FILE_H_

#include <string>

#include "staging/file_status.h"
#include "staging/manifest.h"

// Reads entries into manifest until an empty line or the end of the file.
// Moves read back are plain Moves. False when the file cannot be opened or a
// line is malformed (entries read before it stay).
bool readManifestFile(Manifest& manifest, const std::string& path);
// Writes every entry, whole or not at all. An entry that the file cannot
// hold (a path or source that is empty or holds a blank or a line feed)
// fails as EINVAL before anything is written.
FileStatus writeManifestFile(const Manifest& manifest, const std::string& path);

#endif  // STAGING_MANIFEST_FILE_H_
