// Turns a Manifest into the ordered steps of its commit.
//
// New content goes in before old content goes: links, then moves, then the
// removals. A removal that stands in the way of new content (a file where a
// new directory must go, or a file inside a directory that a new file
// replaces) comes first; a removal of a directory that receives new files
// becomes the removal of its plain entries, and a file below which new
// content goes is removed as a file only, so that carrying the steps out
// again after a power cut can never delete a file just put in place. Only
// such removals look at what the path is now; the others remove a file or
// a directory as they find it.
//
// When some moves could not be settled on their target's file system (a
// flash too full to hold the old and the new version side by side), those
// moves are copies, and the removals must make room first: then every
// removal and link comes before every move, as a commit without a record
// would do.
#ifndef STAGING_COMMIT_PLAN_H_
#define STAGING_COMMIT_PLAN_H_

#include <set>
#include <string>

#include "staging/commit_step.h"
#include "staging/manifest.h"

// copies: the paths whose moves must copy their source.
CommitSteps planCommit(const Manifest& manifest,
                       const std::set<std::string>& copies);

#endif  // STAGING_COMMIT_PLAN_H_
