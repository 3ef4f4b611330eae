// The MANIFEST file reader over arbitrary file content. Whatever it reads must
// be plain entries (never a staged move, whose temporary file a cancel would
// delete), must survive a write and a read back unchanged, and cancelling it
// must not delete any file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/scratch_root.h"
#include "staging/manifest.h"
#include "staging/manifest_file.h"

namespace {

const char kPath[] = "/ram/MANIFEST";
const char kCopyPath[] = "/ram/MANIFEST.copy";

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "manifest file fuzzer: %s\n", what);
  abort();
}

bool sameEntries(const Manifest& a, const Manifest& b) {
  if (a.size() != b.size()) return false;
  auto j = b.entries().begin();
  for (const auto& i : a.entries()) {
    if (i.first != j->first || i.second.kind != j->second.kind ||
        i.second.argument != j->second.argument)
      return false;
    ++j;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterScratchRoot(*argc, *argv, ScratchRootOptions());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  emptyDirectory("/ram");
  emptyDirectory("/flash");
  if (!writeWholeFile(kPath,
                      std::string(reinterpret_cast<const char*>(data), size)))
    fault("cannot write the input file");
  // Files the entries may name: a cancel must leave them all.
  writeWholeFile("/flash/a", "a");
  writeWholeFile("/ram/tmpAAAAAA", "t");
  const TreeState flashBefore = treeState("/flash");
  const TreeState ramBefore = treeState("/ram");

  Manifest manifest;
  readManifestFile(manifest, kPath);
  for (const auto& entry : manifest.entries()) {
    if (entry.second.kind == ManifestOp::StagedMove)
      fault("an entry read from a file is a staged move");
    if (entry.first.empty() ||
        entry.first.find_first_of(" \n") != std::string::npos)
      fault("an entry path holds a blank or a line feed");
    if (entry.second.kind != ManifestOp::Remove &&
        (entry.second.argument.empty() ||
         entry.second.argument.find_first_of(" \n") != std::string::npos))
      fault("an entry argument is empty or holds a blank or a line feed");
  }

  if (!writeManifestFile(manifest, kCopyPath).ok())
    fault("entries read from a file cannot be written back");
  Manifest again;
  if (!readManifestFile(again, kCopyPath) && !manifest.empty())
    fault("a written file does not read back");
  if (!sameEntries(manifest, again))
    fault("write and read back changed entries");
  unlink(kCopyPath);

  cancelManifest(manifest);
  if (!manifest.empty()) fault("cancel left entries");
  const std::string changed =
      firstDifference(flashBefore, treeState("/flash")) +
      firstDifference(ramBefore, treeState("/ram"));
  if (!changed.empty()) {
    fprintf(stderr, "%s\n", changed.c_str());
    fault("cancel of a read-back manifest changed a file");
  }
  return 0;
}
