// The Repository: the one in-memory object every part of a run shares. It
// holds the installed package records (and owns them), the device
// architecture packages are judged against, and the console state of the run
// (status line, message lines printed so far, the quiet flag).
#ifndef REPO_REPOSITORY_H_
#define REPO_REPOSITORY_H_

#include <string>
#include <vector>

#include "repo/package.h"

class Repository {
 public:
  // The process-wide repository. Created empty on first use, never destroyed.
  static Repository& instance();

  // A separate, empty repository (for tests); it deletes its records.
  Repository() = default;
  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

  // Stores the two fields and loads every installed package from flash.
  void open(bool quiet, const std::string& architecture);

  // Takes the record at index out of packages and deletes it.
  void erase(size_t index);

  std::string architecture;
  PackageList packages;  // owned
  std::string statusLine;
  std::vector<std::string> messages;
  bool quiet = false;
  // Files of the repository that are there but could not be opened or read
  // while it loaded, each once. The records they belong to are incomplete,
  // so a run that finds any must change nothing.
  std::vector<std::string> unreadablePaths;
};

// "/flash/var/pdb/" + name + "/"
std::string repositoryDir(const std::string& name);

#endif  // REPO_REPOSITORY_H_
