// The "--show" table, byte for byte.
#include <iostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "repo/package_listing.h"
#include "repo/repository.h"
#include "repo/version.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

const std::string kHeader = blanks(12) + "Name" + "    " + blanks(6) +
                            "Version" + " " + blanks(15) + "Built" +
                            blanks(36) + "Note\n" + std::string(94, '-') + "\n";

// The table showPackages prints for repository.
std::string listing(const Repository& repository) {
  std::ostringstream captured;
  std::streambuf* saved = std::cout.rdbuf(captured.rdbuf());
  showPackages(repository);
  std::cout.rdbuf(saved);
  return captured.str();
}

InstalledPackage* record(const std::string& name, uint32_t version,
                         uint32_t buildTime, const std::string& note) {
  InstalledPackage* p = new InstalledPackage(name);
  p->version = version;
  p->buildTime = buildTime;
  p->note = note;
  return p;
}

TEST(ListingTest, EmptyRepositoryPrintsHeaderOnly) {
  Repository repository;
  EXPECT_EQ(kHeader, listing(repository));
}

TEST(ListingTest, OneLinePerRecordInListOrder) {
  Repository repository;
  PackageList& packages = repository.packages;
  // Wider than its column: written whole, the blank still follows.
  packages.push_back(record("a-very-long-package", makeVersion(6, 41, 'f', 3),
                            1700000000, "wireless drivers"));
  // Exactly as wide as its column.
  packages.push_back(
      record("sixteen-bytes-xx", makeVersion(6, 41, 'f', 0), 1694000000, "n"));
  // A disabled bundle member from the epoch with no note.
  InstalledPackage* member = record("m1", makeVersion(7, 1, 'b', 4), 0, "");
  member->disabled = true;
  member->bundle.name = "bun";
  packages.push_back(member);
  // A disabled package that is not a member; a note wider than its column.
  InstalledPackage* off =
      record("off", makeVersion(7, 0, 'a', 0), 4294967295u,
             "a note that is longer than the forty bytes of its column");
  off->disabled = true;
  packages.push_back(off);
  // An enabled member.
  InstalledPackage* on = record("m2", makeVersion(7, 1, 'c', 12), 60, "x");
  on->bundle.name = "bun";
  packages.push_back(on);

  const std::string expected =
      kHeader + "a-very-long-package" + "    " + blanks(7) + "6.41.3" + " " +
      "Nov/14/2023 22:13:20" + " " + blanks(24) + "wireless drivers\n" +
      "sixteen-bytes-xx" + "    " + blanks(9) + "6.41" + " " +
      "Sep/06/2023 11:33:20" + " " + blanks(39) + "n\n" + blanks(14) + "m1" +
      " " + "X" + "B " + blanks(5) + "7.1beta4" + " " + "Jan/01/1970 00:00:00" +
      " " + blanks(40) + "\n" + blanks(13) + "off" + " " + "X" + "  " +
      blanks(5) + "7.0alpha" + " " + "Feb/07/2106 06:28:15" + " " +
      "a note that is longer than the forty bytes of its column\n" +
      blanks(14) + "m2" + " " + " " + "B " + blanks(6) + "7.1rc12" + " " +
      "Jan/01/1970 00:01:00" + " " + blanks(39) + "x\n";
  EXPECT_EQ(expected, listing(repository));
}

}  // namespace
