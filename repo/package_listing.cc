// The "--show" table. Columns are padded by the stream (right-aligned) and a
// text wider than its column is written whole.

#include "repo/package_listing.h"

#include <ctime>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>

#include "repo/platform.h"
#include "repo/repository.h"

namespace {

// "Nov/14/2023 22:13:20" in UTC; English month names whatever the locale.
std::string buildTimeText(uint32_t buildTime) {
  const time_t seconds = static_cast<time_t>(buildTime);
  struct tm broken;
  if (gmtime_r(&seconds, &broken) == nullptr) return std::string();
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::put_time(&broken, "%b/%d/%Y %H:%M:%S");
  return text.str();
}

}  // namespace

void showPackages(const Repository& repository) {
  std::ostream& out = std::cout;
  out << std::setw(16) << "Name" << "    " << std::setw(13) << "Version" << " "
      << std::setw(20) << "Built" << std::setw(40) << "Note" << std::endl;
  out << std::string(94, '-') << std::endl;
  for (const InstalledPackage* p : repository.packages) {
    out << std::setw(16) << p->name << " " << std::setw(1)
        << (p->disabled ? "X" : " ") << std::setw(2)
        << (p->bundle.name.empty() ? "  " : "B ") << std::setw(13)
        << version2string(p->version) << " " << std::setw(20)
        << buildTimeText(p->buildTime) << " " << std::setw(40) << p->note
        << std::endl;
  }
}
