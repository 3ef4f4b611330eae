// "installer --show" on a device whose repository holds every kind of entry:
// a package image, a bundle image with its members, meta-file entries (one
// broken, one a member whose bundle image is gone), disabled and
// user-enabled entries, and hidden entries that are no packages.
#include <dirent.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "installer_test.h"
#include "repo/package.h"
#include "repo/version.h"
#include "tools/package_writer.h"

namespace {

// Padding for the columns. Names are right-aligned in 16 columns, so "wireless" gets 8 blanks;
// notes are right-aligned in 40, so "wifi drivers" gets 28.
std::string blanks(size_t n) { return std::string(n, ' '); }

// The writer is destroyed when the inner scope ends, after finish(). Only then is the buffer read,
// so the returned string holds everything the body wrote.
std::string packageFile(const std::function<void(PackageWriter&)>& body) {
  std::stringbuf buffer;
  {
    PackageWriter writer(&buffer);
    body(writer);
    writer.finish();
  }
  return buffer.str();
}

// The build time is in seconds since the epoch; the listing prints 1700000000 as "Nov/14/2023
// 22:13:20".
Package makePackage(const std::string& name, uint32_t version,
                    uint32_t buildTime, const std::string& note) {
  Package p(name);
  p.version = version;
  p.buildTime = buildTime;
  p.note = note;
  return p;
}

// A signature part of 68 zero bytes; it follows each package's metadata in the images below.
void writeSignature(PackageWriter& w) {
  w.writePart(kPartSignature, std::string(68, '\0'));
}

// Names in a host directory, in the order the file system gives them (the
// order the installer walks the repository in).
std::vector<std::string> directoryOrder(const std::string& hostPath) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(hostPath.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      // Dropping every name that starts with '.' removes ".", "..", ".tmp" and ".staging". None of
      // them may appear in the listing.
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

class ShowTest : public InstallerTest {
 protected:
  void write(const std::string& devicePath, const std::string& content) {
    ASSERT_TRUE(root.writeFile(devicePath, content)) << devicePath;
  }
};

TEST_F(ShowTest, ListsEveryKindOfEntry) {
  // These print as "6.41.3" and "7.1beta4". The letter picks the suffix, so 'a' gives "alpha2" and
  // 'c' gives "rc1" below. A zero last part is dropped: makeVersion(6, 40, 'f', 0) gives "6.40".
  const uint32_t v6413 = makeVersion(6, 41, 'f', 3);
  const uint32_t v71b4 = makeVersion(7, 1, 'b', 4);

  write("/flash/var/pdb/wireless/image", packageFile([&](PackageWriter& w) {
          w.writeMetadata(
              makePackage("wireless", v6413, 1700000000, "wifi drivers"));
          w.writePart(kPartImage, "");
          writeSignature(w);
        }));
  write("/flash/var/pdb/wireless/files", "flash/lib/wifi.ko\n");

  // The bundle image carries the bundle's metadata and its member list, then each member's
  // metadata and signature. The members' own entries name "suite" in their bundle files, which
  // gives them the "B" flag.
  write("/flash/var/pdb/suite/image", packageFile([&](PackageWriter& w) {
          Package suite = makePackage("suite", v71b4, 1694000000, "the suite");
          suite.isBundle = true;
          w.writeMetadata(suite);
          w.writeListPart(kPartMemberList,
                          {{"core", 0, 0, 0}, {"extra", 0, 0, 0}});
          w.writeMetadata(makePackage("core", v71b4, 1694000000, "core"));
          writeSignature(w);
          w.writeMetadata(makePackage("extra", v71b4, 1694000060, ""));
          writeSignature(w);
        }));
  write("/flash/var/pdb/core/bundle", "suite\n");
  write("/flash/var/pdb/core/files", "flash/bin/core\n");
  write("/flash/var/pdb/extra/bundle", "suite\n");
  write("/flash/var/pdb/extra/files", "");
  // A "disabled" file puts "X" in the second flag column. With "user" here or "auto" for "off",
  // the flag is the same.
  write("/flash/var/pdb/extra/disabled", "user\n");

  // Meta-file entries.
  write("/flash/var/pdb/broken/version", "garbage\n");
  write("/flash/var/pdb/broken/files", "");
  write("/flash/var/pdb/lonely/version",
        std::to_string(makeVersion(6, 40, 'f', 0)) + " 60\n");
  write("/flash/var/pdb/lonely/deps", "");
  write("/flash/var/pdb/lonely/files", "");
  // The bundle "gone" has no image, yet "lonely" is still listed with the "B" flag.
  write("/flash/var/pdb/lonely/bundle", "gone\n");
  write("/flash/var/pdb/off/version",
        std::to_string(makeVersion(1, 0, 'a', 2)) + " 86400\n");
  write("/flash/var/pdb/off/files", "flash/off\n");
  write("/flash/var/pdb/off/disabled", "auto\n");
  write("/flash/var/pdb/mine/version",
        std::to_string(makeVersion(2, 5, 'c', 1)) + " 3600\n");
  write("/flash/var/pdb/mine/files", "");
  write("/flash/var/pdb/mine/enabled", "user\n");

  // Hidden entries are not packages, image or not.
  write("/flash/var/pdb/.tmp/version", "1 1\n");
  write("/flash/var/pdb/.tmp/files", "");
  write("/flash/var/pdb/.staging/image", packageFile([&](PackageWriter& w) {
          w.writeMetadata(makePackage("hidden", v6413, 1, "no"));
        }));

  // Records from images come first (a bundle's members before the bundle),
  // then the meta-file entries, each group in directory order.
  const std::map<std::string, std::string> fromImages = {
      {"wireless", blanks(8) + "wireless" + "    " + blanks(7) + "6.41.3 " +
                       "Nov/14/2023 22:13:20 " + blanks(28) + "wifi drivers\n"},
      {"suite", blanks(12) + "core" + " " + " " + "B " + blanks(5) +
                    "7.1beta4 " + "Sep/06/2023 11:33:20 " + blanks(36) +
                    "core\n" + blanks(11) + "extra" + " " + "X" + "B " +
                    blanks(5) + "7.1beta4 " + "Sep/06/2023 11:34:20 " +
                    blanks(40) + "\n" + blanks(11) + "suite" + "    " +
                    blanks(5) + "7.1beta4 " + "Sep/06/2023 11:33:20 " +
                    blanks(31) + "the suite\n"},
  };
  const std::map<std::string, std::string> fromMetaFiles = {
      {"broken", blanks(10) + "broken" + "    " + blanks(10) + "0.0 " +
                     "Jan/01/1970 00:00:00 " + blanks(40) + "\n"},
      {"lonely", blanks(10) + "lonely" + " " + " " + "B " + blanks(9) +
                     "6.40 " + "Jan/01/1970 00:01:00 " + blanks(40) + "\n"},
      {"off", blanks(13) + "off" + " " + "X" + "  " + blanks(4) + "1.0alpha2 " +
                  "Jan/02/1970 00:00:00 " + blanks(40) + "\n"},
      {"mine", blanks(12) + "mine" + "    " + blanks(7) + "2.5rc1 " +
                   "Jan/01/1970 01:00:00 " + blanks(40) + "\n"},
  };
  std::string expected = blanks(12) + "Name" + "    " + blanks(6) + "Version" +
                         " " + blanks(15) + "Built" + blanks(36) + "Note\n" +
                         std::string(94, '-') + "\n";
  // The installer lists entries in readdir order, so the expected text is assembled in the order
  // this host directory gives.
  const std::vector<std::string> order =
      directoryOrder(root.at("/flash/var/pdb"));
  for (const auto* group : {&fromImages, &fromMetaFiles}) {
    for (const std::string& name : order) {
      auto found = group->find(name);
      if (found != group->end()) expected += found->second;
    }
  }

  // Each run must print the same listing, "-q" included, and must leave every tree unchanged.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--show"},
        std::vector<std::string>{"-q", "--show"}}) {
    SCOPED_TRACE(joined(args));
    const DeviceTrees before = DeviceTrees::take(root);
    const DeviceRoot::Result result = run(args);
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", before.diff(DeviceTrees::take(root)));
  }
}

}  // namespace
