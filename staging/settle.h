// Before a commit writes its record, every file it will move must already
// lie on its target's file system: a move from "/ram" (where a file goes
// when the flash had no room beside its target) would be lost at a power
// cut, and one from another file system is a copy, not an atomic rename.
#ifndef STAGING_SETTLE_H_
#define STAGING_SETTLE_H_

#include <set>
#include <string>

#include "staging/manifest.h"

// Copies the source of every move that lies on another file system than
// its target into the target's staging directory, and moves from the copy
// instead (a staged source is deleted once copied; another source stays, as
// a copy across file systems always left it). Returns the paths whose
// sources could not be copied there (no room, or no staging directory):
// those moves stay copies at the commit.
std::set<std::string> settleMoves(Manifest& manifest, bool showProgress);

#endif  // STAGING_SETTLE_H_
