#include "repo/repository_writer.h"

#include "staging/manifest.h"

bool writeEntry(const InstalledPackage&, Manifest&) { return true; }
bool writeList(Manifest&, const std::string&, const std::vector<Dependency>&,
               bool) {
  return true;
}
void removeEntry(InstalledPackage*, Manifest&) {}
