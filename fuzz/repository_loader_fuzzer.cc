// The repository loader over arbitrary meta, state and schedule files (and an
// arbitrary image) of one repository directory. The input is a two-byte mask
// of the files present, then their contents separated by NUL bytes, in the
// order of kFiles. Checks: the loaded record is consistent (owned paths are
// absolute, a known action, bundle exactly when there is no "files"), no
// file is taken for unreadable (they are all plain files), each list file
// reads the same through readList; and a record whose meta files loaded
// cleanly survives being written by the repository writer, committed and
// loaded again, unchanged.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fuzz/scratch_root.h"
#include "package/repository_open.h"
#include "repo/package.h"
#include "repo/repository.h"
#include "repo/repository_loader.h"
#include "repo/repository_writer.h"
#include "staging/manifest.h"

namespace {

const char kDir[] = "/flash/var/pdb/pkg/";
const char* const kFiles[] = {
    "/flash/var/pdb/pkg/version",  "/flash/var/pdb/pkg/deps",
    "/flash/var/pdb/pkg/provides", "/flash/var/pdb/pkg/conflicts",
    "/flash/var/pdb/pkg/bundle",   "/flash/var/pdb/pkg/files",
    "/flash/var/pdb/pkg/disabled", "/flash/var/pdb/pkg/enabled",
    "/ram/pdb/pkg/schedule",       "/flash/var/pdb/pkg/image",
};
const size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "repository loader fuzzer: %s\n", what);
  abort();
}

bool sameList(const std::vector<Dependency>& a,
              const std::vector<Dependency>& b, bool withOrder) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].minVersion != b[i].minVersion ||
        a[i].maxVersion != b[i].maxVersion ||
        (withOrder && a[i].order != b[i].order))
      return false;
  }
  return true;
}

void checkRecord(const InstalledPackage& record) {
  if (record.action < kActionNone || record.action > kActionDisable)
    fault("an unknown action");
  for (const std::string& file : record.files)
    if (file.empty() || file[0] != '/') fault("an owned path is not absolute");
}

void clearRepository(Repository& repository) {
  while (!repository.packages.empty())
    repository.erase(repository.packages.size() - 1);
  repository.console.messages.clear();
  repository.unreadablePaths.clear();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterScratchRoot(*argc, *argv, ScratchRootOptions());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  emptyDirectory("/flash");
  emptyDirectory("/ram");
  const unsigned mask = data[0] | (data[1] << 8);
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  size_t start = 0;
  bool metaFiles = true;
  unsigned written = 0;
  for (size_t i = 0; i < kFileCount && start <= rest.size(); ++i) {
    size_t end = rest.find('\0', start);
    if (end == std::string::npos) end = rest.size();
    if (mask & (1u << i)) {
      if (!writeWholeFile(kFiles[i], rest.substr(start, end - start)))
        fault("cannot write an input file");
      written |= 1u << i;
      if (i == kFileCount - 1) metaFiles = false;
    }
    start = end + 1;
  }
  writeWholeFile(std::string(kDir) + ".hidden", "x");

  Repository repository;
  openRepository(repository, true, "i386");
  for (const InstalledPackage* record : repository.packages)
    checkRecord(*record);
  // Every input is a plain file, so whatever it holds, it reads.
  if (!repository.unreadablePaths.empty())
    fault("a plain file taken for unreadable");
  InstalledPackage* record = find(repository.packages, "pkg");
  if (record == nullptr) {
    if (metaFiles) fault("a repository directory without a record");
    clearRepository(repository);
    return 0;
  }
  if (metaFiles) {
    const bool hasFiles = (written & (1u << 5)) != 0;
    if (record->isBundle == hasFiles) fault("bundle although \"files\" exists");
    std::vector<Dependency> list;
    const bool listOk = readList(repository, std::string(kDir) + "deps", &list,
                                 false) == ListRead::kRead;
    if (listOk && !sameList(list, record->depends, false))
      fault("readList and the loader disagree");
  }

  // Round trip through the writer for a record that loaded cleanly.
  if (metaFiles && record->action == kActionNone && record->version != 0) {
    const InstalledPackage before = *record;
    Manifest manifest;
    if (!writeEntry(repository.console, *record, manifest))
      fault("a loaded record cannot be written");
    commitManifest(manifest, false);
    InstalledPackage again("pkg");
    loadEntry(repository, &again);
    if (again.version != before.version || again.buildTime != before.buildTime)
      fault("version changed in a round trip");
    if (!sameList(again.depends, before.depends, false) ||
        !sameList(again.provides, before.provides, true) ||
        !sameList(again.conflicts, before.conflicts, false))
      fault("a list changed in a round trip");
    if (again.isBundle != before.isBundle)
      fault("bundle changed in a round trip");
    // A "files" line names a path relative to "/" or absolute; the writer
    // drops one leading "/", the loader adds one where none is left. So
    // "//x" comes back as "/x" (the same file) and a bare "/" (no file)
    // not at all.
    std::set<std::string> expectedFiles;
    for (const std::string& file : before.files) {
      const std::string line = file.substr(1);
      if (!line.empty()) expectedFiles.insert(line[0] == '/' ? line : file);
    }
    if (again.files != expectedFiles) fault("files changed in a round trip");
    if (again.disabled != before.disabled ||
        again.userChoice != before.userChoice)
      fault("state changed in a round trip");
  }
  clearRepository(repository);
  return 0;
}
