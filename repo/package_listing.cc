// The "--show" table. Columns are padded by the stream (right-aligned) and a
// text wider than its column is written whole.

#include "repo/package_listing.h"

#include <iomanip>
#include <iostream>
#include <string>

#include "repo/platform.h"
#include "repo/repository.h"
#include "repo/utc_time.h"

void showPackages(const Repository& repository) {
  std::ostream& out = std::cout;
  out << std::setw(16) << "Name"
      << "    " << std::setw(13) << "Version"
      << " " << std::setw(20) << "Built" << std::setw(40) << "Note"
      << std::endl;
  out << std::string(94, '-') << std::endl;
  for (const InstalledPackage* p : repository.packages) {
    out << std::setw(16) << p->name << " " << std::setw(1)
        << (p->disabled ? "X" : " ") << std::setw(2)
        << (p->bundle.name.empty() ? "  " : "B ") << std::setw(13)
        << version2string(p->version) << " " << std::setw(20)
        << formatBuildTime(p->buildTime) << " " << std::setw(40) << p->note
        << std::endl;
  }
}
