#include "repo/repository.h"

#include "staging/device_paths.h"

Repository& Repository::instance() {
  // Never destroyed: records handed out during the run stay valid through
  // exit, whatever order static objects are torn down in.
  static Repository* const repository = new Repository();
  return *repository;
}

Repository::~Repository() {
  for (InstalledPackage* p : packages) delete p;
}

void Repository::erase(size_t index) {
  if (index >= packages.size()) return;
  InstalledPackage* p = packages[index];
  packages.erase(packages.begin() + static_cast<std::ptrdiff_t>(index));
  delete p;
}

std::string repositoryDir(const std::string& name) {
  return kRepositoryRoot + name + "/";
}
