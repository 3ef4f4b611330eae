// Archive records found by fuzzing the install: a regular file whose name
// names a directory ("/", "bin/", "bin/.") was staged for a target the commit
// cannot replace with a file (and "/" staged its temporary file in "/"),
// leaving the package half installed and a "files" entry that, at removal,
// deleted every plain file at the top of "/flash".
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "package/file_extraction.h"
#include "package/package_reader.h"
#include "repo/package.h"
#include "staging/manifest.h"
#include "support/device_root.h"
#include "tools/package_writer.h"

namespace {

struct ArchiveEntry {
  std::string name;
  uint16_t mode;
};

std::string packageWith(const std::vector<ArchiveEntry>& entries) {
  std::stringbuf archive;
  ArchiveWriter writer(&archive);
  for (const ArchiveEntry& entry : entries) {
    FileRecord record;
    record.mode = entry.mode;
    record.name = entry.name;
    writer.addBytes(record, "data");
  }
  writer.finish();
  std::stringbuf out;
  PackageWriter package(&out);
  package.writePart(kPartArchive, archive.str());
  package.finish();
  return out.str();
}

TEST(FileExtractionRegressionTest, RegularFileNamesThatNameADirectory) {
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  const uint16_t kRegular = 0x81A4;
  const uint16_t kDirectory = 0x41ED;
  struct Case {
    std::string name;
    uint16_t mode;
    bool ok;
  };
  const Case cases[] = {
      {"/", kRegular, false},
      {"bin/", kRegular, false},
      {"bin/.", kRegular, false},
      {".", kRegular, false},
      {"/bin//", kRegular, false},
      // Directory records are passed over whatever their form; a dot inside
      // a file name is fine.
      {"bin/", kDirectory, true},
      {"/", kDirectory, true},
      {"bin/.x", kRegular, true},
      {"./bin/x", kRegular, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    const std::string bytes =
        packageWith({{"bin/a", kRegular}, {c.name, c.mode}});
    EXPECT_TRUE(root.runInside([&] {
      std::istringstream in(bytes);
      PackageReader reader(in, false, nullptr);
      reader.wantParts({kPartArchive});
      ASSERT_EQ(kPartArchive, reader.nextPart());
      InstalledPackage package("tool");
      Manifest manifest;
      Console console;
      console.quiet = true;
      EXPECT_EQ(c.ok, extractFiles(console, package, manifest, reader));
      for (const auto& entry : manifest.entries()) {
        EXPECT_EQ(0u, entry.second.argument.find(
                          entry.second.argument.compare(0, 5, "/ram/") == 0
                              ? "/ram/"
                              : "/flash/"))
            << entry.second.argument;
      }
      cancelManifest(manifest);
    }));
  }
}

}  // namespace
