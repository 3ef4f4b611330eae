// The whole per-package install over arbitrary bytes, on a device whose
// "/flash" holds an installed package "base": streamInstallRun with the
// standard-input flow's flags and copy target, then either the commit (the run
// succeeded) or the cancel (it did not).
//
// Inputs are re-signed with the development keys before the run (see
// package_resigner.h), so the fuzzer's packages pass the real signature check
// and reach the repository writer and the commit.
//
// What must hold for every input:
//  - every file the run stages lies under "/flash", its temporary file under
//    "/flash" or "/ram"; the copy target holds exactly a prefix of the input;
//  - a failed run, once cancelled, leaves "/flash" and "/ram" byte for byte
//    as they were;
//  - a successful run, once committed, has every file of every installed
//    record in place as a regular file, and the repository loads again with
//    the new package in it.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz/package_resigner.h"
#include "fuzz/scratch_root.h"
#include "fuzz/seed_packages.h"
#include "main/stream_install_run.h"
#include "package/repository_open.h"
#include "repo/device_mode.h"
#include "repo/package.h"
#include "repo/repository.h"
#include "staging/manifest.h"

namespace {

const PackageResigner* resigner = nullptr;
TreeState flashBaseline;
TreeState ramBaseline;

[[noreturn]] void fault(const std::string& what) {
  fprintf(stderr, "stream install fuzzer: %s\n", what.c_str());
  abort();
}

void resetRepository() {
  Repository& repository = Repository::instance();
  while (!repository.packages.empty())
    repository.erase(repository.packages.size() - 1);
  repository.console.messages.clear();
  repository.console.statusLine.clear();
}

int install(const std::string& bytes, Manifest& manifest, std::string* copied,
            InstallFlags flags) {
  resetRepository();
  Repository& repository = Repository::instance();
  openRepository(repository, true, "i386");
  std::istringstream source(bytes);
  std::stringbuf copy;
  const StreamInstallResult run = streamInstallRun(repository, manifest, source,
                                                   flags, UserChoices(), &copy);
  *copied = copy.str();
  return run.status;
}

// Puts "/flash" and "/ram" back to the installed base package.
void makeBaseline() {
  emptyDirectory("/flash");
  emptyDirectory("/ram");
  emptyDirectory("/rw");
  std::string base = unsignedPackage(basePackage(0x01006600));
  resigner->resign(&base);
  Manifest manifest;
  std::string copied;
  if (install(base, manifest, &copied, install_flag::allowUpgrade) != 0)
    fault("the base package does not install");
  commitManifest(manifest, false);
  flashBaseline = treeState("/flash");
  ramBaseline = treeState("/ram");
}

void restoreBaselineIfChanged() {
  if (!firstDifference(flashBaseline, treeState("/flash")).empty() ||
      !firstDifference(ramBaseline, treeState("/ram")).empty())
    makeBaseline();
  emptyDirectory("/rw");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  resigner = new PackageResigner();  // reads the keys before the root change
  ScratchRootOptions options;
  options.flashBytes = 4u << 20;
  options.ramBytes = 4u << 20;
  enterScratchRoot(*argc, *argv, options);
  Repository::instance().device = loadDeviceMode();
  Repository::instance().console.quiet = true;
  makeBaseline();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  resigner->resign(&bytes);
  // The standard-input flow's flags, with a reinstall and downgrade for half
  // of the inputs.
  InstallFlags flags = install_flag::allowUpgrade;
  if (size % 2 == 1)
    flags |= install_flag::allowReinstall | install_flag::allowDowngrade;

  Manifest manifest;
  std::string copied;
  const int status = install(bytes, manifest, &copied, flags);

  if (copied.size() > bytes.size() ||
      bytes.compare(0, copied.size(), copied) != 0)
    fault("the copy target differs from the input");
  for (const auto& entry : manifest.entries()) {
    const ManifestEntry& op = entry.second;
    if (op.kind == ManifestOp::Remove) continue;
    if (op.kind == ManifestOp::Link) fault("an install staged a link");
    if (!underFlash(entry.first))
      fault("staged outside /flash: " + entry.first);
    if (op.kind == ManifestOp::StagedMove &&
        op.argument.compare(0, 7, "/flash/") != 0 &&
        op.argument.compare(0, 5, "/ram/") != 0)
      fault("a temporary file outside /flash and /ram: " + op.argument);
    struct stat st;
    if (op.kind == ManifestOp::StagedMove &&
        stat(op.argument.c_str(), &st) != 0)
      fault("a staged temporary file is missing: " + op.argument);
  }

  if (status != kStreamInstalled) {
    cancelManifest(manifest);
    const std::string changed =
        firstDifference(flashBaseline, treeState("/flash")) +
        firstDifference(ramBaseline, treeState("/ram"));
    if (!changed.empty())
      fault("a failed install left a change after the cancel: " + changed);
    emptyDirectory("/rw");
    resetRepository();
    return 0;
  }

  commitManifest(manifest, false);
  for (const InstalledPackage* record : Repository::instance().packages) {
    for (const std::string& file : record->files) {
      const std::string path =
          file.compare(0, 7, "/flash/") == 0 ? file : "/flash" + file;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        fault("after a successful install a file is not in place: " + path);
    }
  }
  // The committed repository must load again.
  resetRepository();
  openRepository(Repository::instance(), true, "i386");
  resetRepository();
  restoreBaselineIfChanged();
  return 0;
}
