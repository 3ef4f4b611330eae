// The copy that stands in for a rename across file systems, with the console
// spinner that shows it is still working.
#ifndef STAGING_FILE_COPY_H_
#define STAGING_FILE_COPY_H_

#include <cstdint>
#include <string>

#include "staging/file_status.h"

// Copies a regular file to destination with the source's permission bits.
// The copy goes to a temporary file in tempDir (beside destination when
// tempDir is empty; it must be on destination's file system) and is renamed
// over it only when complete, so a failed copy never leaves a truncated file
// in place of a good one. Prints nothing but the spinner; a failure is for
// the caller to report (the commit hands it back as a failed "copy").
FileStatus copyFile(const std::string& source, const std::string& destination,
                    bool showProgress,
                    const std::string& tempDir = std::string());

// Copies a regular file into a new temporary file in dir, named as stageFile
// names its files, with the source's permission bits. On success *tempPath
// names the complete copy (not yet flushed to disk); on failure nothing is
// left. A source that is not a regular file fails as EISDIR (a directory) or
// EINVAL. Prints nothing but the spinner.
FileStatus copyToTemporary(const std::string& source, const std::string& dir,
                           bool showProgress, std::string* tempPath);

// The console spinner that a copy advances once per chunk. It steps at most
// every 20 clock ticks; after a pause it draws one step per chunk until it
// has caught up. copyFile keeps one for the whole process.
class Spinner {
 public:
  // What to print for a chunk copied at tick now: nothing, the first
  // character, or a backspace and the next character.
  std::string advance(uint32_t now);

 private:
  uint32_t lastTick_ = 0;  // 0 until the spinner is first drawn
  uint32_t index_ = 0;     // next character, 0 to 3
};

// Clock ticks since boot (times system call) plus 30000, wrapping at 2^32.
uint32_t uptimeTicks();

#endif  // STAGING_FILE_COPY_H_
