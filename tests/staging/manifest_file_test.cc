/*
 * Checks writeManifestFile and readManifestFile. Each entry is one line, "U path", "M path source"
 * or "L path target", in key order, written through a temporary file that is gone afterwards.
 * Reading goes on until an empty line, adds to or replaces entries in the Manifest it is given,
 * and returns false at a malformed line while keeping what came before it. Writes with fields the
 * format cannot hold, a missing directory or a full disk return an error and leave the old file
 * and its directory as they were.
 */
#include "staging/manifest_file.h"

#include <dirent.h>
#include <errno.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/device_root.h"
#include "support/test_support.h"

namespace {

// The entries as "kind path argument" lines, for whole-manifest comparisons.
std::string describe(const Manifest& manifest) {
  // Names are looked up by the enum's numeric value, so their order must match ManifestOp's;
  // Remove has an empty argument, which leaves a trailing blank on each Remove line.
  static const char* const kKinds[] = {"Move", "StagedMove", "Link", "Remove"};
  std::string text;
  for (const auto& item : manifest.entries()) {
    text += kKinds[static_cast<int>(item.second.kind)];
    text += " " + item.first + " " + item.second.argument + "\n";
  }
  return text;
}

TEST(ManifestFileTest, WritesOneLinePerEntryInKeyOrderAndReadsBack) {
  ScratchDir scratch;
  const std::string file = scratch.at("MANIFEST");
  Manifest manifest;
  manifest.setEntry("/flash/b", ManifestOp::StagedMove, "/ram/tmpAAAAAA");
  manifest.addLink("/flash/c", "/flash/bootimage");
  manifest.setEntry("/flash/a", ManifestOp::Remove, "");
  // Entries were added as b, c, a but are written as a, b, c, in key order, with StagedMove
  // written as M.
  ASSERT_TRUE(writeManifestFile(manifest, file).ok());
  EXPECT_EQ(
      "U /flash/a\n"
      "M /flash/b /ram/tmpAAAAAA\n"
      "L /flash/c /flash/bootimage\n",
      readFile(file));
  // The temporary file it was written through is gone.
  EXPECT_EQ(std::vector<std::string>{"MANIFEST"}, namesIn(scratch.path()));

  Manifest back;
  EXPECT_TRUE(readManifestFile(back, file));
  // A staged file read back is a plain Move: the file cannot tell them apart.
  EXPECT_EQ(
      "Remove /flash/a \n"
      "Move /flash/b /ram/tmpAAAAAA\n"
      "Link /flash/c /flash/bootimage\n",
      describe(back));
}

TEST(ManifestFileTest, AnEmptyManifestIsAnEmptyFile) {
  ScratchDir scratch;
  const std::string file = scratch.at("MANIFEST");
  // The longer old content must vanish whole, so the file is replaced rather than overwritten in
  // place.
  ASSERT_TRUE(writeFile(file, "U /old/content/that/is/longer\n"));
  Manifest manifest;
  ASSERT_TRUE(writeManifestFile(manifest, file).ok());
  EXPECT_EQ("", readFile(file));
  EXPECT_TRUE(readManifestFile(manifest, file));
  EXPECT_TRUE(manifest.empty());
}

TEST(ManifestFileTest, ReadsUntilAnEmptyLineOrDamage) {
  struct Case {
    const char* name;
    const char* content;
    bool result;
    const char* entries;
  };
  // A malformed line makes the result false, yet entries read before it stay; an empty line ends
  // reading with true, so the U /b after it is never seen, and an unknown kind with enough fields
  // is skipped.
  const Case cases[] = {
      {"all three kinds", "U /a\nL /b t\nM /c s\n", true,
       "Remove /a \nLink /b t\nMove /c s\n"},
      {"no final line feed", "U /a\nM /c s", true, "Remove /a \nMove /c s\n"},
      {"empty second line stops", "U /a\n\nU /b\n", true, "Remove /a \n"},
      {"empty first line", "\nU /a\n", true, ""},
      {"empty file", "", true, ""},
      {"unknown kind skipped", "X /a b\nU /b\n", true, "Remove /b \n"},
      {"later line wins", "M /a s\nU /a\n", true, "Remove /a \n"},
      {"U ignores a third field", "U /a extra\n", true, "Remove /a \n"},
      {"link without target", "U /a\nL /b\nU /c\n", false, "Remove /a \n"},
      {"move without source", "M /b\nU /c\n", false, ""},
      {"one field", "U /a\nU\nU /c\n", false, "Remove /a \n"},
      {"one field of unknown kind", "junk\nU /c\n", false, ""},
      // No line we write has an empty field or a blank in the third.
      {"empty path", "U \n", false, ""},
      {"double blank", "M  /a\n", false, ""},
      {"blank in the source", "M /a s t\nU /b\n", false, ""},
  };
  ScratchDir scratch;
  const std::string file = scratch.at("MANIFEST");
  for (const Case& c : cases) {
    // One file is rewritten for every case, and each case reads into a fresh Manifest.
    ASSERT_TRUE(writeFile(file, c.content));
    Manifest manifest;
    EXPECT_EQ(c.result, readManifestFile(manifest, file)) << c.name;
    EXPECT_EQ(c.entries, describe(manifest)) << c.name;
  }
}

TEST(ManifestFileTest, ReadAddsToWhatIsThere) {
  ScratchDir scratch;
  const std::string file = scratch.at("MANIFEST");
  ASSERT_TRUE(writeFile(file, "M /a s\n"));
  Manifest manifest;
  // Entries read from the file replace entries with the same key: the Link at /a becomes a Move,
  // while /b, absent from the file, keeps its Link.
  manifest.addLink("/a", "t");
  manifest.addLink("/b", "t");
  EXPECT_TRUE(readManifestFile(manifest, file));
  EXPECT_EQ("Move /a s\nLink /b t\n", describe(manifest));
}

TEST(ManifestFileTest, UnreadableFileLeavesTheManifestAlone) {
  ScratchDir scratch;
  Manifest manifest;
  manifest.addLink("/a", "t");
  // A missing file returns false and changes nothing already loaded.
  EXPECT_FALSE(readManifestFile(manifest, scratch.at("missing")));
  EXPECT_EQ("Link /a t\n", describe(manifest));
  // A directory opens but does not read: nothing new, and the verdict follows
  // whether anything was loaded before.
  EXPECT_TRUE(readManifestFile(manifest, scratch.path()));
  Manifest empty;
  EXPECT_FALSE(readManifestFile(empty, scratch.path()));
}

TEST(ManifestFileTest, RefusesWhatTheFileCannotHold) {
  // Each pair has a blank or a line feed inside a field, or an empty field, any of which would
  // give a line that reads back as something else.
  const char* const bad[][2] = {
      {"/a b", "s"}, {"/a\nU /flash", "s"},
      {"/a", "s t"}, {"/a", "s\nU /x"},
      {"", "s"},     {"/a", ""},
  };
  ScratchDir scratch;
  const std::string file = scratch.at("MANIFEST");
  for (const auto& entry : bad) {
    Manifest manifest;
    manifest.addMove("/ok", "/src");
    manifest.addMove(entry[0], entry[1]);
    EXPECT_EQ(EINVAL, writeManifestFile(manifest, file).errorNumber())
        << entry[0];
    // An empty directory shows that not even the valid /ok entry was written and that no temporary
    // file is left.
    EXPECT_TRUE(namesIn(scratch.path()).empty()) << entry[0];
  }
}

TEST(ManifestFileTest, FailedWriteLeavesNothingBehind) {
  ScratchDir scratch;
  Manifest manifest;
  manifest.addMove("/a", "/b");
  // The parent directory does not exist, so the write fails with ENOENT.
  EXPECT_EQ(ENOENT,
            writeManifestFile(manifest, scratch.at("missing-dir/MANIFEST"))
                .errorNumber());
  EXPECT_TRUE(namesIn(scratch.path()).empty());
}

TEST(ManifestFileTest, FullDiskKeepsTheOldFileWhole) {
  DeviceRoot::Options options;
  // The RAM disk holds 64 KiB, while 4000 lines of up to 58 bytes ("M ", a 36-character prefix, up
  // to four digits, a blank, a 14-character source and a line feed) come to about 228,000 bytes.
  options.ramBytes = 64 << 10;
  DeviceRoot root(options);
  if (!root.ok()) {
    GTEST_SKIP() << root.error();
  }
  ASSERT_TRUE(root.writeFile("/ram/MANIFEST", "U /flash/old\n"));

  // Far more than the RAM disk holds.
  Manifest manifest;
  for (int i = 0; i < 4000; ++i) {
    manifest.addMove("/flash/some/rather/long/path/number/" + std::to_string(i),
                     "/ram/tmp" + std::to_string(100000 + i));
  }
  EXPECT_EQ(
      ENOSPC,
      writeManifestFile(manifest, root.at("/ram/MANIFEST")).errorNumber());
  // Running out of room leaves the previous content and no temporary file beside it.
  EXPECT_EQ("U /flash/old\n", root.readFile("/ram/MANIFEST"));
  EXPECT_EQ(std::vector<std::string>{"MANIFEST"}, namesIn(root.at("/ram")));
}

}  // namespace
