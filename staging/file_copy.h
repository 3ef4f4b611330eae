// The copy that stands in for a rename across file systems, with the console
// spinner that shows it is still working.
#ifndef STAGING_FILE_COPY_H_
#define STAGING_FILE_COPY_H_

#include <cstdint>
#include <string>

// Copies a regular file to destination with the source's permission bits.
// The copy goes to a temporary file beside destination and is renamed over it
// only when complete, so a failed copy never leaves a truncated file in place
// of a good one. Returns false (after printing the system error with the
// prefix "copy") when the copy failed.
bool copyFile(const std::string& source, const std::string& destination,
              bool showProgress);

// Clock ticks since boot (times system call) plus 30000, wrapping at 2^32.
uint32_t uptimeTicks();

#endif  // STAGING_FILE_COPY_H_
