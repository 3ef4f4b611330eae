// Recording and removing repository entries: which files are staged with
// what content, which removals are scheduled, what a full disk does, and the
// round trip write -> commit -> load -> remove. Runs inside a device root.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "package/repository_open.h"
#include "repo/repository.h"
#include "repo/repository_writer.h"
#include "repo/version.h"
#include "staging/manifest.h"
#include "support/device_root.h"
#include "support/device_root_test.h"
#include "tools/package_writer.h"

namespace {

const char* const kEntryFiles[] = {"version", "deps",  "provides", "conflicts",
                                   "bundle",  "files", "disabled", "enabled"};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// What the Manifest will do to path: "-" nothing, "REMOVE", or "=" and the
// content staged for it.
std::string outcome(const Manifest& manifest, const std::string& path) {
  auto found = manifest.entries().find(path);
  if (found == manifest.entries().end()) return "-";
  switch (found->second.kind) {
    case ManifestOp::Remove:
      return "REMOVE";
    case ManifestOp::StagedMove:
      return "=" + slurp(found->second.argument);
    default:
      return "?" + found->second.argument;
  }
}

// The paths the Manifest removes.
std::set<std::string> removals(const Manifest& manifest) {
  std::set<std::string> paths;
  for (const auto& item : manifest.entries()) {
    if (item.second.kind == ManifestOp::Remove) paths.insert(item.first);
  }
  return paths;
}

using WriterTest = DeviceRootTest;

struct WriteCase {
  const char* label;
  std::function<void(InstalledPackage*)> setUp;
  // Outcome for each of kEntryFiles, in that order.
  std::vector<std::string> expected;
};

TEST_F(WriterTest, StagesMetaAndStateFiles) {
  const uint32_t v = makeVersion(6, 41, 'f', 3);
  const std::string vText = "=" + std::to_string(v) + " 1700000000\n";
  const WriteCase cases[] = {
      {"meta files with every list",
       [](InstalledPackage* p) {
         p->depends = {{"a", 1, 2, 9}, {"b", 0, 0, 0}};
         p->provides = {{"p", 3, 0, -1}, {"q", 0, 4, 5}};
         p->conflicts = {{"c", 0, 7, 0}};
         p->files = {"/flash/bin/x", "/flash/lib/y", ""};
         p->userChoice = true;
       },
       {vText, "=a 1 2\nb 0 0\n", "=p 3 0 -1\nq 0 4 5\n", "=c 0 7\n", "REMOVE",
        "=flash/bin/x\nflash/lib/y\n", "REMOVE", "=user\n"}},
      // Empty lists: an empty "deps"; the stale lists go.
      {"empty lists",
       [](InstalledPackage*) {},
       {vText, "=", "REMOVE", "REMOVE", "REMOVE", "=", "REMOVE", "REMOVE"}},
      {"bundle member",
       [](InstalledPackage* p) {
         p->bundle = {"bun", 1, 1, 0};
         p->files = {"/flash/m"};
       },
       {vText, "=", "REMOVE", "REMOVE", "=bun\n", "=flash/m\n", "REMOVE",
        "REMOVE"}},
      // A bundle owns no files; a stale list would make it a package.
      {"bundle",
       [](InstalledPackage* p) { p->isBundle = true; },
       {vText, "=", "REMOVE", "REMOVE", "REMOVE", "REMOVE", "REMOVE",
        "REMOVE"}},
      {"disabled automatically",
       [](InstalledPackage* p) { p->disabled = true; },
       {vText, "=", "REMOVE", "REMOVE", "REMOVE", "=", "=auto\n", "REMOVE"}},
      {"disabled by a user",
       [](InstalledPackage* p) {
         p->disabled = true;
         p->userChoice = true;
       },
       {vText, "=", "REMOVE", "REMOVE", "REMOVE", "=", "=user\n", "REMOVE"}},
      // An image package: only the files it owns, and its state.
      {"image with files",
       [](InstalledPackage* p) {
         p->storedAsImage = true;
         p->depends = {{"a", 1, 2, 0}};
         p->files = {"/flash/bin/x"};
         p->userChoice = true;
       },
       {"-", "-", "-", "-", "-", "=flash/bin/x\n", "REMOVE", "=user\n"}},
      {"image without files",
       [](InstalledPackage* p) {
         p->storedAsImage = true;
         p->disabled = true;
       },
       {"-", "-", "-", "-", "-", "REMOVE", "=auto\n", "REMOVE"}},
      {"no meta files",
       [](InstalledPackage* p) {
         p->flags = kFlagNoMetaFiles;
         p->files = {"/flash/bin/x"};
       },
       {"-", "-", "-", "-", "-", "-", "REMOVE", "REMOVE"}},
  };
  // Every entry file exists (stale) so that a scheduled removal shows.
  for (const char* file : kEntryFiles)
    write(repositoryDir("pkg") + file, "stale\n");

  EXPECT_TRUE(root.runInside([&] {
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(c.label);
      InstalledPackage p("pkg");
      p.version = v;
      p.buildTime = 1700000000;
      c.setUp(&p);
      Manifest manifest;
      Console console;
      EXPECT_TRUE(writeEntry(console, p, manifest));
      std::vector<std::string> actual;
      for (const char* file : kEntryFiles) {
        actual.push_back(outcome(manifest, repositoryDir("pkg") + file));
      }
      EXPECT_EQ(c.expected, actual);
      EXPECT_EQ(actual.size() - std::count(actual.begin(), actual.end(), "-"),
                manifest.size());
      cancelManifest(manifest);
    }
  }));
}

// Fills the file system at dir until a write fails, then frees `keep` bytes.
void fill(const std::string& dir, long keep) {
  const std::string path = dir + "/filler";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  const std::string chunk(4096, 'f');
  while (fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size() &&
         fflush(f) == 0) {
  }
  fclose(f);
  struct stat st;
  ASSERT_EQ(0, stat(path.c_str(), &st));
  ASSERT_EQ(0,
            truncate(path.c_str(), st.st_size > keep ? st.st_size - keep : 0));
}

TEST(WriterDiskTest, FullDiskStopsAtTheFailingFile) {
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot::Options options;
  options.flashBytes = 1u << 20;
  options.ramBytes = 1u << 20;
  DeviceRoot root(options);
  ASSERT_TRUE(root.ok()) << root.error();
  for (const char* file : kEntryFiles) {
    ASSERT_TRUE(root.writeFile(repositoryDir("pkg") + file, "stale\n"));
  }

  EXPECT_TRUE(root.runInside([&] {
    // A page or two left everywhere a staged file may go: enough for
    // "version", far too little for "deps".
    fill("/flash", 8192);
    fill("/ram", 8192);
    InstalledPackage p("pkg");
    p.version = makeVersion(1, 0, 'f', 0);
    for (int i = 0; i < 2000; ++i) {
      p.depends.push_back({"dependency" + std::to_string(i), 1, 2, 0});
    }
    p.provides = {{"p", 0, 0, 0}};
    p.files = {"/flash/bin/x"};
    p.userChoice = true;
    Manifest manifest;
    Console console;
    EXPECT_FALSE(writeEntry(console, p, manifest));
    ASSERT_EQ(1u, console.messages.size());
    EXPECT_EQ("ERROR: installation of pkg-1.0 failed: disk is too small",
              console.messages[0]);
    // "version" and the failed "deps" stay staged for the failure path to
    // cancel; nothing after them was touched.
    EXPECT_NE("-", outcome(manifest, repositoryDir("pkg") + "version"));
    EXPECT_NE("-", outcome(manifest, repositoryDir("pkg") + "deps"));
    EXPECT_EQ(2u, manifest.size());
    cancelManifest(manifest);
  }));
}

TEST_F(WriterTest, RemovalNamesExactlyTheOwnedFiles) {
  const struct {
    const char* label;
    uint32_t flags;
    bool secondLink;
    bool bootImageRemoved;
  } cases[] = {
      {"plain package", 0, false, false},
      {"boot image package", kFlagBootImage, false, true},
      {"boot image with another link", kFlagBootImage, true, false},
  };
  for (const char* path :
       {"/flash/bin/x", "/flash/bin/y", "/flash/flash/bin/x",
        "/flash/flash/bin/y", "/flash/var/pdb/pkg/image", "/flash/bootimage"}) {
    write(path, "x");
  }
  EXPECT_TRUE(root.runInside([&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      unlink("/flash/bootimage.old");
      if (c.secondLink) link("/flash/bootimage", "/flash/bootimage.old");
      InstalledPackage p("pkg");
      p.flags = c.flags;
      p.action = kActionUninstall;
      // A full path as extraction records it, and a path relative to flash.
      p.files = {"/flash/bin/x", "/bin/y", "/bin/missing"};
      Manifest manifest;
      removeEntry(&p, manifest);
      std::set<std::string> expected = {"/flash/bin/x", "/flash/bin/y",
                                        "/flash/var/pdb/pkg/",
                                        "/flash/var/pdb/pkg/image"};
      if (c.bootImageRemoved) expected.insert("/flash/bootimage");
      EXPECT_EQ(expected, removals(manifest));
      EXPECT_EQ(expected.size(), manifest.size());
      EXPECT_TRUE(p.files.empty());
      EXPECT_EQ(kActionNone, p.action);
    }
  }));
}

std::string imageOf(const Package& package) {
  std::stringbuf buffer;
  {
    PackageWriter writer(&buffer);
    writer.writeMetadata(package);
    writer.writePart(kPartImage, "");
    writer.writePart(kPartSignature, std::string(68, '\0'));
    writer.finish();
  }
  return buffer.str();
}

// Installed, reloaded from flash, removed: the removal names the extracted
// files and nothing else, whether the entry is kept as meta files or as an
// image.
TEST_F(WriterTest, WrittenEntryReloadsAndRemovesItsOwnFiles) {
  const std::set<std::string> owned = {"/flash/bin/x", "/flash/lib/y",
                                       "/flash/etc/z"};
  for (const std::string& path : owned) write(path, "x");
  // Where a path would point if "/flash" were put in front twice.
  for (const std::string& path : owned) write("/flash" + path, "decoy");

  for (bool asImage : {false, true}) {
    SCOPED_TRACE(asImage ? "image" : "meta files");
    Package image("rt");
    image.version = makeVersion(2, 0, 'f', 0);
    if (asImage) write("/flash/var/pdb/rt/image", imageOf(image));

    EXPECT_TRUE(root.runInside([&] {
      InstalledPackage p("rt");
      p.version = image.version;
      p.storedAsImage = asImage;
      p.depends = {{"base", 0, 0, 0}};
      p.files = owned;
      Manifest install;
      Console console;
      ASSERT_TRUE(writeEntry(console, p, install));
      commitManifest(install, false);

      Repository repository;
      openRepository(repository, true, "i386");
      InstalledPackage* loaded = find(repository.packages, "rt");
      ASSERT_NE(nullptr, loaded);
      EXPECT_EQ(owned, loaded->files);
      Manifest removal;
      removeEntry(loaded, removal);
      std::set<std::string> expected = owned;
      expected.insert("/flash/var/pdb/rt/");
      if (asImage) expected.insert("/flash/var/pdb/rt/image");
      EXPECT_EQ(expected, removals(removal));
      EXPECT_EQ(expected.size(), removal.size());
    }));
    ASSERT_TRUE(root.remove("/flash/var/pdb/rt"));
  }
}

}  // namespace
