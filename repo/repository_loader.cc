#include "repo/repository_loader.h"

#include "repo/repository.h"

void Repository::open(bool quiet_, const std::string& architecture_) {
  quiet = quiet_;
  architecture = architecture_;
}

bool scanImages(Repository&, const std::string&, bool) { return true; }
void loadEntry(InstalledPackage*) {}
bool readList(const std::string&, std::vector<Dependency>*, bool) {
  return false;
}
std::string sanitisedName(const std::string& name) { return name; }
std::string schedulePath(const std::string& name) {
  return "/ram/pdb/" + sanitisedName(name) + "/schedule";
}
