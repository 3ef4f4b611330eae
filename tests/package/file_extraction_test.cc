// File extraction from a package's archive part into staged files: which
// records are staged where and with what content, which are passed over
// (with the next record still read right), processor classes, and the
// failures. Runs inside a device root, since staging writes under "/flash".
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "package/file_extraction.h"
#include "package/format.h"
#include "package/package_reader.h"
#include "repo/package.h"
#include "staging/manifest.h"
#include "support/device_root.h"
#include "support/device_root_test.h"
#include "tools/package_writer.h"

namespace {

// Each mode is a full file mode: the high bits give the type and the low twelve the permissions,
// so 0x81A4 is 0100644, a regular file with rw-r--r--.
const uint16_t kRegular = 0x81A4;     // rw-r--r--
const uint16_t kExecutable = 0x81ED;  // rwxr-xr-x
const uint16_t kDirectory = 0x41ED;
const uint16_t kSymlink = 0xA1FF;

struct Record {
  std::string name;
  std::string data;
  uint16_t mode = kRegular;
  // Class 0 is staged whatever INSTALLER_CPU_CLASS says; any other class is staged only when the
  // variable matches it exactly, as ProcessorClass checks.
  uint8_t cpuClass = 0;
};

// A package stream holding only an archive part. tail is deflated after the
// records, into the same zlib stream (for records cut short).
std::string archivePackage(const std::vector<Record>& records,
                           const std::string& tail = std::string()) {
  std::stringbuf archive;
  ArchiveWriter writer(&archive);
  for (const Record& r : records) {
    FileRecord header;
    header.mode = r.mode;
    header.cpuClass = r.cpuClass;
    header.name = r.name;
    writer.addBytes(header, r.data);
  }
  // The tail goes into the same zlib stream as the records, so the reader decompresses it as
  // archive bytes and meets a header or data that stops short.
  if (!tail.empty()) writer.addRaw(tail.data(), tail.size());
  writer.finish();
  std::stringbuf out;
  PackageWriter package(&out);
  package.writePart(kPartArchive, archive.str());
  package.finish();
  return out.str();
}

// A record header (30 bytes) as the archive stores it.
std::string recordHeader(uint16_t mode, uint32_t size,
                         const std::string& name) {
  // Only mode, size and name length are set, so the processor class stays at whatever
  // ArchiveRecordHeader starts with; the name follows the 30 header bytes directly.
  ArchiveRecordHeader header;
  header.mode = mode;
  header.size = size;
  header.nameLength = static_cast<uint16_t>(name.size());
  std::string bytes;
  encodeArchiveRecordHeader(header, &bytes);
  return bytes + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The staged and modes maps are keyed by target path, not by staging path; modes gets an entry
// only when stat of the staging file succeeds.
struct Extraction {
  bool ok = false;
  std::map<std::string, std::string> staged;  // target -> content
  std::map<std::string, unsigned> modes;      // target -> permission bits
  std::set<std::string> files;
  std::vector<std::string> messages;
};

// Runs extractFiles over the package bytes; call inside the device root.
Extraction extract(const std::string& bytes, bool disabled = false) {
  std::istringstream in(bytes);
  PackageReader reader(in, false, nullptr);
  reader.wantParts({kPartArchive});
  // The part type is checked with EXPECT rather than ASSERT, so a wrong part still runs
  // extractFiles and shows its own failure.
  reader.nextPart();
  EXPECT_EQ(kPartArchive, reader.partType());
  // Version 0x01000000 is printed as "1.0", which gives the "tool-1.0" in the expected messages.
  InstalledPackage package("tool");
  package.version = 0x01000000;  // 1.0
  package.disabled = disabled;
  Manifest manifest;
  Extraction result;
  Console console;
  result.ok = extractFiles(console, package, manifest, reader);
  for (const auto& item : manifest.entries()) {
    // The argument of a StagedMove is the staging file, so its content and mode are read from
    // there rather than from the target.
    EXPECT_EQ(ManifestOp::StagedMove, item.second.kind) << item.first;
    result.staged[item.first] = slurp(item.second.argument);
    struct stat st;
    if (stat(item.second.argument.c_str(), &st) == 0)
      result.modes[item.first] = st.st_mode & 07777;
  }
  result.files = package.files;
  result.messages = console.messages;
  // Cancelling removes what was staged, so the next case run inside the same root does not see
  // files left from this one.
  cancelManifest(manifest);
  return result;
}

class FileExtractionTest : public DeviceRootTest {};

const char kBroken[] = "installation of tool-1.0 failed: broken package";

// The files set must equal the staged targets, so a record that is passed over never enters the
// package's file list.
TEST_F(FileExtractionTest, StagesRegularFilesAndPassesOverTheRest) {
  struct Case {
    const char* what;
    std::vector<Record> records;
    std::map<std::string, std::string> staged;
  };
  const std::vector<Case> cases = {
      {"empty archive", {}, {}},
      {"relative and absolute names",
       {{"bin/a", "A"}, {"/etc/b", "BB"}},
       {{"/flash/bin/a", "A"}, {"/flash/etc/b", "BB"}}},
      {"directory passed over",
       {{"bin", "", kDirectory}, {"bin/a", "A"}},
       {{"/flash/bin/a", "A"}}},
      // A directory record that carries data: the data is skipped, not read
      // as the next header.
      {"directory with data",
       {{"bin", std::string(5000, 'd'), kDirectory}, {"bin/a", "A"}},
       {{"/flash/bin/a", "A"}}},
      {"symbolic link passed over",
       {{"bin/l", "/flash/bin/a", kSymlink}, {"bin/a", "A"}},
       {{"/flash/bin/a", "A"}}},
      {"empty file", {{"etc/empty", ""}}, {{"/flash/etc/empty", ""}}},
      {"large file in chunks",
       {{"lib/big", std::string(40000, 'z')}, {"lib/next", "n"}},
       {{"/flash/lib/big", std::string(40000, 'z')}, {"/flash/lib/next", "n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = archivePackage(c.records);
    EXPECT_TRUE(root.runInside([&] {
      Extraction e = extract(bytes);
      EXPECT_TRUE(e.ok);
      EXPECT_EQ(c.staged, e.staged);
      std::set<std::string> targets;
      for (const auto& item : c.staged) targets.insert(item.first);
      EXPECT_EQ(targets, e.files);
      EXPECT_TRUE(e.messages.empty());
    }));
  }
}

// A disabled package stages under /flash/x/<package name>/, and the mode comes from the record:
// 0x8180 is 0100600, so conf gets 0600, and kExecutable gives run 0755.
TEST_F(FileExtractionTest, ModesAndDisabledTargets) {
  const std::string bytes = archivePackage(
      {{"bin/run", "#!", kExecutable}, {"/etc/conf", "c", 0x8180}});
  EXPECT_TRUE(root.runInside([&] {
    Extraction e = extract(bytes, true);
    EXPECT_TRUE(e.ok);
    const std::map<std::string, unsigned> modes = {
        {"/flash/x/tool/bin/run", 0755}, {"/flash/x/tool/etc/conf", 0600}};
    EXPECT_EQ(modes, e.modes);
  }));
}

// The environment is set inside the device root before each extraction, so every case reads its
// own value.
TEST_F(FileExtractionTest, ProcessorClass) {
  struct Case {
    const char* cpuClass;  // INSTALLER_CPU_CLASS, null: unset
    bool extracted;
  };
  const Case cases[] = {
      {nullptr, false}, {"3", true}, {"2", false}, {"", false}, {"33", false}};
  const std::string bytes = archivePackage(
      {{"lib/c3", std::string(3000, '3'), kRegular, 3}, {"lib/all", "all"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cpuClass ? c.cpuClass : "unset");
    EXPECT_TRUE(root.runInside([&] {
      if (c.cpuClass) {
        setenv("INSTALLER_CPU_CLASS", c.cpuClass, 1);
      } else {
        unsetenv("INSTALLER_CPU_CLASS");
      }
      Extraction e = extract(bytes);
      EXPECT_TRUE(e.ok);
      std::map<std::string, std::string> expected = {{"/flash/lib/all", "all"}};
      if (c.extracted) expected["/flash/lib/c3"] = std::string(3000, '3');
      EXPECT_EQ(expected, e.staged);
    }));
  }
}

// Damage inside a record is a broken package; damage at or inside a record
// header ends the archive (the signature check catches it).
TEST_F(FileExtractionTest, DamagedArchives) {
  // The expected staged map lists only what must be complete, since a failed case may also leave a
  // partly written file.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::map<std::string, std::string> staged;
  };
  const std::vector<Record> one = {{"bin/a", "A"}};
  // A cut at or inside a record header ends the archive and extraction succeeds; a cut in a
  // regular file's name or data fails it. Running out while skipping a directory's data also
  // succeeds.
  const std::vector<Case> cases = {
      {"data ends early",
       archivePackage(one, recordHeader(kRegular, 100, "bin/b") + "short"),
       false,
       {{"/flash/bin/a", "A"}}},
      {"name ends early",
       archivePackage(one, recordHeader(kRegular, 1, "bin/bbbb").substr(0, 32)),
       false,
       {{"/flash/bin/a", "A"}}},
      {"skipped data ends early",
       archivePackage(one, recordHeader(kDirectory, 100, "dir") + "xy"),
       true,
       {{"/flash/bin/a", "A"}}},
      {"record header cut short",
       archivePackage(one, recordHeader(kRegular, 1, "b").substr(0, 20)),
       true,
       {{"/flash/bin/a", "A"}}},
      {"archive part cut inside a record",
       [&] {
         std::string bytes = archivePackage(
             {{"bin/a", "A"}, {"bin/b", std::string(5000, 'b')}});
         // The last 10 bytes of the whole package are dropped, cutting into the compressed data of
         // bin/b's 5000 bytes.
         return bytes.substr(0, bytes.size() - 10);
       }(),
       false,
       {{"/flash/bin/a", "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(root.runInside([&] {
      Extraction e = extract(c.bytes);
      EXPECT_EQ(c.ok, e.ok);
      // What was staged before the failure stays for the caller to cancel;
      // a file cut short is staged but never complete.
      for (const auto& item : c.staged)
        EXPECT_EQ(item.second, e.staged[item.first]) << item.first;
      // Only successful cases need the staged set to match exactly; failed ones must still print
      // the single broken-package error.
      if (c.ok) {
        EXPECT_EQ(c.staged, e.staged);
        EXPECT_TRUE(e.messages.empty());
      } else {
        EXPECT_EQ(std::vector<std::string>({std::string("ERROR: ") + kBroken}),
                  e.messages);
      }
    }));
  }
}

TEST_F(FileExtractionTest, UnusableNamesMakeThePackageBroken) {
  // Empty names, any ".." step, spaces, tabs, newlines, NUL and DEL are all refused.
  const std::vector<std::string> names = {
      "",    "..",   "../x", "bin/../../x",          "/../x", "bin/..",
      "a b", "a\tb", "a\nb", std::string("a\0b", 3), "a\x7f"};
  for (const std::string& name : names) {
    SCOPED_TRACE("\"" + name + "\"");
    // Also as a directory record: nothing with such a name is walked past.
    for (uint16_t mode : {kRegular, kDirectory}) {
      const std::string bytes =
          archivePackage({{"bin/a", "A"}, {name, "x", mode}, {"bin/c", "C"}});
      EXPECT_TRUE(root.runInside([&] {
        Extraction e = extract(bytes);
        EXPECT_FALSE(e.ok);
        // bin/c comes after the bad record, so it being absent shows that extraction stopped there
        // and did not pass over the record.
        EXPECT_EQ(0u, e.staged.count("/flash/bin/c"));
        EXPECT_EQ(std::vector<std::string>({std::string("ERROR: ") + kBroken}),
                  e.messages);
      }));
    }
  }
}

TEST_F(FileExtractionTest, StagingFailureIsReported) {
  // A file where a directory is needed: the target's parent cannot be made.
  ASSERT_TRUE(root.writeFile("/flash/bin", "not a directory"));
  const std::string bytes = archivePackage({{"bin/a/b", "A"}});
  EXPECT_TRUE(root.runInside([&] {
    Extraction e = extract(bytes);
    EXPECT_FALSE(e.ok);
    ASSERT_EQ(1u, e.messages.size());
    // Only the prefix is compared, because the message ends with the system's error text.
    EXPECT_EQ(0u, e.messages[0].find(
                      "ERROR: installation of tool-1.0 failed: could not "
                      "create bin/a/b: "))
        << e.messages[0];
  }));
}

// extractionTarget only maps names to paths, so this test needs no device root.
TEST(ExtractionTargetTest, Paths) {
  struct Case {
    bool disabled;
    const char* name;
    const char* target;
  };
  // A leading slash is dropped before the name is joined to /flash, and a disabled package adds
  // x/<package name> in between.
  const Case cases[] = {
      {false, "bin/x", "/flash/bin/x"},
      {false, "/bin/x", "/flash/bin/x"},
      {true, "bin/x", "/flash/x/zz/bin/x"},
      {true, "/bin/x", "/flash/x/zz/bin/x"},
  };
  for (const Case& c : cases) {
    InstalledPackage package("zz");
    package.disabled = c.disabled;
    EXPECT_EQ(c.target, extractionTarget(package, c.name)) << c.name;
  }
}

}  // namespace
