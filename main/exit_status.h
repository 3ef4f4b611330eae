// The exit statuses the installer chooses itself. The standard-input flow
// ends with the stream install's result code instead when its package was
// not installed (main/stream_install_run.h).
#ifndef MAIN_EXIT_STATUS_H_
#define MAIN_EXIT_STATUS_H_

enum ExitStatus : int {
  kExitDone = 0,              // the flow ran; a failed upgrade also ends so
  kExitNoRoot = 1,            // the root given with "-r" could not be entered
  kExitManifestNotSaved = 1,  // "--safe" could not save its Manifest whole
  kExitNoSpace = 28,          // the staged changes would not fit on flash
  kExitNoImageCopy = -1,      // no copy of a piped package on flash (255)
};

#endif  // MAIN_EXIT_STATUS_H_
