// The throwaway device root the fuzz targets run in. Code under test uses the
// device's absolute paths ("/flash", "/ram", "/rw"), so each fuzzer process
// moves, once at start-up, into a private mount namespace and changes root
// into a scratch directory with a small tmpfs at "/flash" and another at
// "/ram". The host's own "/flash", "/ram" and "/rw" are never touched.
//
// libFuzzer keeps writing into its corpus and artifact directories after the
// root change, so the working directory and every directory named on the
// command line are bound into the scratch root at their own paths; the system
// directories are bound read-only so the symbolizer still runs on a crash.
#ifndef FUZZ_SCRATCH_ROOT_H_
#define FUZZ_SCRATCH_ROOT_H_

#include <cstdint>
#include <map>
#include <string>

struct ScratchRootOptions {
  uint64_t flashBytes = 8u << 20;
  uint64_t ramBytes = 8u << 20;
};

// Enters the scratch root. Prints why and exits the process when that is not
// possible: a fuzz target cannot run anywhere else.
void enterScratchRoot(int argc, char** argv, const ScratchRootOptions& options);

// Empties a directory (files, links and subdirectories), leaving it in place.
void emptyDirectory(const std::string& path);
// Writes a whole file, creating parent directories. False on any failure.
bool writeWholeFile(const std::string& path, const std::string& content);

// A tree as relative path -> type, mode and content, for "unchanged" checks.
using TreeState = std::map<std::string, std::string>;
TreeState treeState(const std::string& path);
// First difference between two states, for a crash message; empty if equal.
std::string firstDifference(const TreeState& before, const TreeState& after);

// Whether path lies under "/flash/" with no ".." component: where every
// file an install stages must end up. Written apart from the installer's own
// name checks, so the fuzzers test those rather than repeat them.
bool underFlash(const std::string& path);

#endif  // FUZZ_SCRATCH_ROOT_H_
