// Loading the repository: meta files, images, state and schedule files, and
// what a damaged file on flash does to a record. Everything runs inside a
// throwaway device root.
#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "package/repository_open.h"
#include "repo/repository.h"
#include "repo/repository_loader.h"
#include "repo/version.h"
#include "support/device_root.h"
#include "support/device_root_test.h"
#include "tools/package_writer.h"

namespace {

// The fields a test looks at, as one line, so that a table can state them
// and a failure shows them all.
std::string describe(const InstalledPackage& p) {
  std::ostringstream out;
  out << "v=" << p.version << " t=" << p.buildTime << " action=" << p.action
      << " bundle=" << p.isBundle << " disabled=" << p.disabled
      << " user=" << p.userChoice;
  if (!p.bundle.name.empty()) {
    out << " of=" << p.bundle.name << "/" << p.bundle.minVersion << "/"
        << p.bundle.maxVersion;
  }
  if (!p.files.empty()) {
    out << " files=";
    for (const std::string& f : p.files) out << f << ",";
  }
  const struct {
    const char* label;
    const std::vector<Dependency>* list;
    bool withOrder;
  } lists[] = {{" deps=", &p.depends, false},
               {" provides=", &p.provides, true},
               {" conflicts=", &p.conflicts, false}};
  for (const auto& l : lists) {
    if (l.list->empty()) continue;
    out << l.label;
    for (const Dependency& d : *l.list) {
      out << d.name << ":" << d.minVersion << ":" << d.maxVersion;
      if (l.withOrder) out << ":" << d.order;
      out << ",";
    }
  }
  return out.str();
}

// A whole package file built in memory.
std::string packageFile(const std::function<void(PackageWriter&)>& body) {
  std::stringbuf buffer;
  {
    PackageWriter writer(&buffer);
    body(writer);
    writer.finish();
  }
  return buffer.str();
}

void writeSignature(PackageWriter& w) {
  w.writePart(kPartSignature, std::string(68, '\0'));
}

Package makePackage(const std::string& name, uint32_t version,
                    uint32_t buildTime) {
  Package p(name);
  p.version = version;
  p.buildTime = buildTime;
  return p;
}

using LoaderTest = DeviceRootTest;

struct MetaCase {
  const char* name;
  // File name in the repository directory -> content. A "schedule" entry
  // goes to the package's schedule file instead.
  std::vector<std::pair<const char*, std::string>> files;
  const char* expected;
};

TEST_F(LoaderTest, MetaFilesStateAndSchedule) {
  const std::string longPath(5000, 'a');
  const std::string longName(300, 'n');
  const MetaCase cases[] = {
      // Only "version" and "deps": a bundle, nothing wrong with it.
      {"onlymeta",
       {{"version", "100 200\n"}, {"deps", ""}},
       "v=100 t=200 action=0 bundle=1 disabled=0 user=0"},
      // Missing lists are empty; a missing "version" is broken.
      {"nolists",
       {{"version", "1 2\n"}, {"files", ""}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0"},
      {"noversion",
       {{"deps", ""}, {"files", "bin/x\n"}},
       "v=0 t=0 action=1 bundle=0 disabled=0 user=0 files=/bin/x,"},
      {"badversion",
       {{"version", "abc\n"}, {"files", ""}},
       "v=0 t=0 action=1 bundle=0 disabled=0 user=0"},
      {"halfversion",
       {{"version", "100\n"}, {"files", ""}},
       "v=100 t=0 action=1 bundle=0 disabled=0 user=0"},
      // A list entry short of a number is broken; what came before stays.
      {"shortdeps",
       {{"version", "1 2\n"}, {"deps", "a 1\n"}, {"files", ""}},
       "v=1 t=2 action=1 bundle=0 disabled=0 user=0"},
      {"partdeps",
       {{"version", "1 2\n"}, {"deps", "a 1 2\nb 3\n"}, {"files", ""}},
       "v=1 t=2 action=1 bundle=0 disabled=0 user=0 deps=a:1:2,"},
      {"noorder",
       {{"version", "1 2\n"}, {"provides", "p 1 2\n"}, {"files", ""}},
       "v=1 t=2 action=1 bundle=0 disabled=0 user=0"},
      // A last entry without a newline, signed orders, any white space.
      {"lists",
       {{"version", "1 2\n"},
        {"deps", "a 1 2\n  b\t3\n4"},
        {"provides", "p 5 6 -1\nq 0 0 7\n"},
        {"conflicts", "c 0 0\n"},
        {"files", ""}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 deps=a:1:2,b:3:4, "
       "provides=p:5:6:-1,q:0:0:7, conflicts=c:0:0,"},
      // Owned paths get their "/" back; empty lines and duplicates vanish; a
      // last line without a newline counts.
      {"files",
       {{"version", "1 2\n"}, {"files", "bin/x\n\n/lib/y\nbin/x\nflash/usr/z"}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 "
       "files=/bin/x,/flash/usr/z,/lib/y,"},
      // Damage that must neither crash nor be taken as data.
      {"longline",
       {{"version", "1 2\n"}, {"files", longPath + "\nbin/x\n" + longPath}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      {"longname",
       {{"version", "1 2\n"}, {"deps", longName + " 1 2\n"}, {"files", ""}},
       "v=1 t=2 action=1 bundle=0 disabled=0 user=0"},
      {"garbage",
       {{"version", std::string("\0\xff\x01 9", 5)},
        {"deps", std::string("\xfe\0\n\n", 4)},
        {"files", ""}},
       "v=0 t=0 action=1 bundle=0 disabled=0 user=0"},
      // State files.
      {"auto",
       {{"version", "1 2\n"}, {"files", ""}, {"disabled", "auto\n"}},
       "v=1 t=2 action=0 bundle=0 disabled=1 user=0"},
      {"autonoline",
       {{"version", "1 2\n"}, {"files", ""}, {"disabled", "auto"}},
       "v=1 t=2 action=0 bundle=0 disabled=1 user=0"},
      {"user",
       {{"version", "1 2\n"}, {"files", ""}, {"disabled", "user\n"}},
       "v=1 t=2 action=0 bundle=0 disabled=1 user=1"},
      {"emptydisabled",
       {{"version", "1 2\n"}, {"files", ""}, {"disabled", ""}},
       "v=1 t=2 action=0 bundle=0 disabled=1 user=1"},
      {"autoplus",
       {{"version", "1 2\n"}, {"files", ""}, {"disabled", "auto x\n"}},
       "v=1 t=2 action=0 bundle=0 disabled=1 user=1"},
      {"enabled",
       {{"version", "1 2\n"}, {"files", ""}, {"enabled", "user\n"}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=1"},
      // "enabled" counts only when the package is not disabled.
      {"both",
       {{"version", "1 2\n"},
        {"files", ""},
        {"disabled", "auto\n"},
        {"enabled", "user\n"}},
       "v=1 t=2 action=0 bundle=0 disabled=1 user=0"},
      // A member whose bundle's image did not supply it.
      {"orphan",
       {{"version", "1 2\n"}, {"deps", ""}, {"files", ""}, {"bundle", "bun\n"}},
       "v=1 t=2 action=1 bundle=0 disabled=0 user=0 of=bun/0/0"},
      // Schedules, the last word on the action.
      {"schedenable",
       {{"files", ""}, {"schedule", "enable\n"}},
       "v=0 t=0 action=2 bundle=0 disabled=0 user=1"},
      {"scheddisable",
       {{"version", "1 2\n"}, {"files", ""}, {"schedule", "  disable more\n"}},
       "v=1 t=2 action=3 bundle=0 disabled=0 user=1"},
      {"schedremove",
       {{"version", "1 2\n"}, {"files", ""}, {"schedule", "uninstall"}},
       "v=1 t=2 action=1 bundle=0 disabled=0 user=0"},
      {"schedother",
       {{"version", "1 2\n"}, {"files", ""}, {"schedule", "remove\n"}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0"},
      {"schedempty",
       {{"version", "1 2\n"}, {"files", ""}, {"schedule", ""}},
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0"},
      {"my_pkg.x",
       {{"version", "1 2\n"}, {"files", ""}, {"schedule", "disable\n"}},
       "v=1 t=2 action=3 bundle=0 disabled=0 user=1"},
      // A placeholder reads no schedule.
      {"placeholder",
       {{"version", "4294967295 4294967295\n"},
        {"files", ""},
        {"schedule", "uninstall\n"}},
       "v=4294967295 t=4294967295 action=0 bundle=0 disabled=0 user=0"},
  };
  for (const MetaCase& c : cases) {
    for (const auto& file : c.files) {
      const std::string name = file.first;
      if (name == "schedule") {
        write(schedulePath(c.name), file.second);
      } else {
        write(repositoryDir(c.name) + name, file.second);
      }
    }
  }
  // Hidden entries are never packages.
  write("/flash/var/pdb/.tmp/version", "1 2\n");
  write("/flash/var/pdb/.tmp/files", "");

  EXPECT_TRUE(root.runInside([&] {
    Repository repository;
    openRepository(repository, true, "i386");
    EXPECT_EQ(std::size(cases), repository.packages.size());
    EXPECT_EQ(nullptr, find(repository.packages, ".tmp"));
    // Missing and malformed files were read: none of them is unreadable.
    EXPECT_EQ(std::vector<std::string>(), repository.unreadablePaths);
    for (const MetaCase& c : cases) {
      SCOPED_TRACE(c.name);
      const InstalledPackage* p = find(repository.packages, c.name);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(c.expected, describe(*p));
    }
  }));
}

TEST_F(LoaderTest, ImagesYieldPackagesAndBundles) {
  const uint32_t v1 = makeVersion(1, 2, 'f', 3);
  const uint32_t v2 = makeVersion(7, 1, 'b', 4);
  const uint32_t v3 = makeVersion(7, 1, 'f', 0);

  Package single = makePackage("single", v1, 1000);
  single.note = "a note";
  single.depends.push_back({"d", 1, 0, 0});
  single.provides.push_back({"p", 0, 0, -1});
  single.conflicts.push_back({"c", 2, 3, 0});
  write("/flash/var/pdb/single/image", packageFile([&](PackageWriter& w) {
          w.writeMetadata(single);
          w.writePart(kPartImage, "");
          writeSignature(w);
        }));
  // An image package's own files are listed beside its image; its stale
  // meta files are not read.
  write("/flash/var/pdb/single/files", "flash/bin/s\n");
  write("/flash/var/pdb/single/version", "9 9\n");
  write("/flash/var/pdb/single/disabled", "auto\n");

  Package bundle = makePackage("bun", v2, 2000);
  bundle.isBundle = true;
  write("/flash/var/pdb/bun/image", packageFile([&](PackageWriter& w) {
          w.writeMetadata(bundle);
          std::vector<Dependency> names = {{"m1", 0, 0, 0}, {"m2", 0, 0, 0}};
          w.writeListPart(kPartMemberList, names);
          Package m1 = makePackage("m1", v3, 3000);
          m1.depends.push_back({"single", v1, 0, 0});
          w.writeMetadata(m1);
          writeSignature(w);
          w.writeMetadata(makePackage("m2", v3, 4000));
          writeSignature(w);
        }));
  write("/flash/var/pdb/m1/files", "flash/m1\n");
  write("/flash/var/pdb/m1/bundle", "bun\n");
  write("/flash/var/pdb/m2/bundle", "bun\n");
  write("/flash/var/pdb/m2/disabled", "user\n");

  // A valid image under a hidden entry is not a package.
  write("/flash/var/pdb/.tmp/image", packageFile([&](PackageWriter& w) {
          w.writeMetadata(makePackage("hidden", v1, 1));
        }));
  // The image may live in the image directory instead.
  write("/flash/var/pdb/alt/enabled", "user\n");
  write("/rw/pckg/.images/alt", packageFile([&](PackageWriter& w) {
          w.writeMetadata(makePackage("alt", v1, 5000));
        }));
  // An image without a readable header: the meta files describe the entry.
  write("/flash/var/pdb/broken/image", "not a package file");
  write("/flash/var/pdb/broken/version", "5 6\n");
  write("/flash/var/pdb/broken/files", "bin/b\n");
  // A bundle whose member header breaks off: the walk stops there.
  write("/flash/var/pdb/cut/image", packageFile([&](PackageWriter& w) {
          Package cut = makePackage("cut", v2, 1);
          cut.isBundle = true;
          w.writeMetadata(cut);
          w.beginPart(kPartHeader, 36);
          w.write("m9", 2);
        }));
  // A member header with an empty name is no record; the next one is.
  write("/flash/var/pdb/anon/image", packageFile([&](PackageWriter& w) {
          Package anon = makePackage("anon", v2, 1);
          anon.isBundle = true;
          w.writeMetadata(anon);
          w.writeHeaderPart(kPartHeader, "", v3, 1, 0);
          writeSignature(w);
          w.writeMetadata(makePackage("m5", v3, 1));
          writeSignature(w);
        }));

  EXPECT_TRUE(root.runInside([&] {
    Repository repository;
    openRepository(repository, true, "powerpc");
    EXPECT_EQ("powerpc", repository.architecture);
    const PackageList& packages = repository.packages;
    std::vector<std::string> names;
    for (const InstalledPackage* p : packages) names.push_back(p->name);
    SCOPED_TRACE(::testing::PrintToString(names));
    ASSERT_EQ(9u, packages.size());
    // An image that is no package file, or one cut short, was read whole.
    EXPECT_EQ(std::vector<std::string>(), repository.unreadablePaths);

    const struct {
      const char* name;
      std::string expected;
    } cases[] = {
        {"single", "v=" + std::to_string(v1) +
                       " t=1000 action=0 bundle=0 disabled=1 user=0"
                       " files=/flash/bin/s, deps=d:1:0, provides=p:0:0:-1,"
                       " conflicts=c:2:3,"},
        {"m1", "v=" + std::to_string(v3) +
                   " t=3000 action=0 bundle=0 disabled=0 user=0 of=bun/" +
                   std::to_string(v2) + "/" + std::to_string(v2) +
                   " files=/flash/m1, deps=single:" + std::to_string(v1) +
                   ":0,"},
        {"m2", "v=" + std::to_string(v3) +
                   " t=4000 action=0 bundle=0 disabled=1 user=1 of=bun/" +
                   std::to_string(v2) + "/" + std::to_string(v2)},
        {"bun", "v=" + std::to_string(v2) +
                    " t=2000 action=0 bundle=1 disabled=0 user=0"},
        {"alt", "v=" + std::to_string(v1) +
                    " t=5000 action=0 bundle=0 disabled=0 user=1"},
        {"broken", "v=5 t=6 action=0 bundle=0 disabled=0 user=0 files=/bin/b,"},
        {"cut", "v=" + std::to_string(v2) +
                    " t=1 action=0 bundle=1 disabled=0 user=0"},
        {"m5", "v=" + std::to_string(v3) +
                   " t=1 action=0 bundle=0 disabled=0 user=0 of=anon/" +
                   std::to_string(v2) + "/" + std::to_string(v2)},
        {"anon", "v=" + std::to_string(v2) +
                     " t=1 action=0 bundle=1 disabled=0 user=0"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const InstalledPackage* p = find(packages, c.name);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(c.expected, describe(*p));
      // Parts the image load does not read.
      EXPECT_FALSE(p->storedAsImage);
      EXPECT_EQ("", p->text2);
    }
    EXPECT_EQ("a note", find(packages, "single")->note);
    EXPECT_EQ("i386", find(packages, "single")->architecture);

    // Members come right before their bundle.
    const std::optional<size_t> bun = findIndex(packages, "bun");
    ASSERT_TRUE(bun && *bun >= 2);
    EXPECT_EQ("m1", packages[*bun - 2]->name);
    EXPECT_EQ("m2", packages[*bun - 1]->name);
    const std::optional<size_t> anon = findIndex(packages, "anon");
    ASSERT_TRUE(anon && *anon >= 1);
    EXPECT_EQ("m5", packages[*anon - 1]->name);
  }));
}

TEST_F(LoaderTest, MissingRepositoryWarnsAndLoadsNothing) {
  ASSERT_TRUE(root.makeDir("/flash/var"));
  write("/ram/pdb/x/schedule", "uninstall\n");
  EXPECT_TRUE(root.runInside([&] {
    Repository repository;
    openRepository(repository, false, "i386");
    EXPECT_TRUE(repository.packages.empty());
    EXPECT_EQ(std::vector<std::string>{"WARNING: could not open repo"},
              repository.console.messages);
    // Not there is not unreadable: an empty repository, and the runs go on.
    EXPECT_EQ(std::vector<std::string>(), repository.unreadablePaths);
  }));
}

// A file that is there but cannot be read says nothing about its package:
// unlike a malformed one, it schedules no removal (its record may be
// incomplete, its "files" list above all); it is reported once and recorded.
// A directory where a file is expected opens but fails to read (EISDIR), as
// a flash read error does.
TEST_F(LoaderTest, UnreadableFilesScheduleNothingAndAreRecorded) {
  const std::string meta = "/flash/var/pdb/";
  const struct {
    const char* name;
    const char* unreadable;  // device path made a directory
    const char* expected;
  } cases[] = {
      {"rversion", "/flash/var/pdb/rversion/version",
       "v=0 t=0 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      {"rdeps", "/flash/var/pdb/rdeps/deps",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      {"rprovides", "/flash/var/pdb/rprovides/provides",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      {"rconflicts", "/flash/var/pdb/rconflicts/conflicts",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      {"rbundle", "/flash/var/pdb/rbundle/bundle",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      // Not taken for a bundle, which has no "files".
      {"rfiles", "/flash/var/pdb/rfiles/files",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0"},
      {"rdisabled", "/flash/var/pdb/rdisabled/disabled",
       "v=1 t=2 action=0 bundle=0 disabled=1 user=1 files=/bin/x,"},
      {"rschedule", "/ram/pdb/rschedule/schedule",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 files=/bin/x,"},
      // An image package has no meta files; their absence is no damage when
      // its image could not be read.
      {"rimage", "/flash/var/pdb/rimage/image",
       "v=0 t=0 action=0 bundle=0 disabled=0 user=0"},
      {"raltimage", "/rw/pckg/.images/raltimage",
       "v=0 t=0 action=0 bundle=0 disabled=0 user=0"},
      // A member is no orphan when its bundle's image could not be read.
      {"rmember", "/flash/var/pdb/rbun/image",
       "v=1 t=2 action=0 bundle=0 disabled=0 user=0 of=rbun/0/0"
       " files=/bin/x,"},
  };
  for (const auto& c : cases) {
    const std::string dir = meta + c.name + "/";
    write(dir + "version", "1 2\n");
    write(dir + "files", "bin/x\n");
    root.remove(c.unreadable);
    ASSERT_TRUE(root.makeDir(c.unreadable));
  }
  ASSERT_TRUE(root.remove("/flash/var/pdb/rimage/version"));
  ASSERT_TRUE(root.remove("/flash/var/pdb/rimage/files"));
  ASSERT_TRUE(root.remove("/flash/var/pdb/raltimage/version"));
  ASSERT_TRUE(root.remove("/flash/var/pdb/raltimage/files"));
  write("/flash/var/pdb/rmember/bundle", "rbun\n");
  // Beside them, a malformed list still schedules its package's removal.
  write("/flash/var/pdb/malformed/version", "1 2\n");
  write("/flash/var/pdb/malformed/deps", "a 1\n");
  write("/flash/var/pdb/malformed/files", "");

  EXPECT_TRUE(root.runInside([&] {
    Repository repository;
    openRepository(repository, false, "i386");
    std::vector<std::string> expectedPaths;
    std::vector<std::string> expectedMessages;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const InstalledPackage* p = find(repository.packages, c.name);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(c.expected, describe(*p));
      expectedPaths.push_back(c.unreadable);
      expectedMessages.push_back(std::string("ERROR: could not read ") +
                                 c.unreadable + ": Is a directory");
    }
    const InstalledPackage* malformed = find(repository.packages, "malformed");
    ASSERT_NE(nullptr, malformed);
    EXPECT_EQ(kActionUninstall, malformed->action);
    // Each path once, whatever order the directory walk met them in.
    std::vector<std::string> paths = repository.unreadablePaths;
    std::vector<std::string> messages = repository.console.messages;
    for (auto* list : {&expectedPaths, &expectedMessages, &paths, &messages})
      std::sort(list->begin(), list->end());
    EXPECT_EQ(expectedPaths, paths);
    EXPECT_EQ(expectedMessages, messages);
  }));
}

TEST(SchedulePathTest, KeepsLettersDigitsAndHyphens) {
  const struct {
    const char* name;
    const char* path;
  } cases[] = {
      {"my_pkg.x", "/ram/pdb/mypkgx/schedule"},
      {"Wire-Less9", "/ram/pdb/Wire-Less9/schedule"},
      {"a b/../c", "/ram/pdb/abc/schedule"},
      {"caf\xc3\xa9", "/ram/pdb/caf/schedule"},
      {"", "/ram/pdb//schedule"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path, schedulePath(c.name)) << c.name;
  }
}

}  // namespace
