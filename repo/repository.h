// The Repository: the one in-memory object every part of a run shares. It
// holds the installed package records (and owns them), the device
// architecture packages are judged against, and the console state of the run
// (status line, message lines printed so far, the quiet flag). The entry
// point fills it from flash with openRepository (package/repository_open.h)
// and hands it down.
#ifndef REPO_REPOSITORY_H_
#define REPO_REPOSITORY_H_

#include <string>
#include <vector>

#include "console/console.h"
#include "repo/device_mode.h"
#include "repo/package.h"

class Repository {
 public:
  // The process-wide repository. Created empty on first use, never destroyed.
  // Only the entry point asks for it; everything below is handed it.
  static Repository& instance();

  // A separate, empty repository (for tests); it deletes its records.
  Repository() = default;
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  // Takes the record at index out of packages and deletes it.
  void erase(size_t index);

  std::string architecture;
  // What the router allows; the entry point loads it before anything else.
  DeviceMode device;
  PackageList packages;  // owned
  Console console;
  // Files of the repository that are there but could not be opened or read
  // while it loaded, each once. The records they belong to are incomplete,
  // so a run that finds any must change nothing.
  std::vector<std::string> unreadablePaths;
};

// "/flash/var/pdb/" + name + "/"
std::string repositoryDir(const std::string& name);

#endif  // REPO_REPOSITORY_H_
