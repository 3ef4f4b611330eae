/*
 * Checks the in-memory Manifest: entries keyed by target path in byte order, each holding one
 * operation and its argument. Replacing, removing or dropping an entry that held a StagedMove
 * deletes its staged file, while plain Move sources, link targets and files scheduled for removal
 * are left alone, and clear forgets entries without deleting anything. scheduleRemoval and
 * isPathFree look at the disk, so their outcome depends on whether the path exists and what kind
 * of file it is.
 */
#include "staging/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Keys come in the map's iteration order, which the first test pins to byte order.
std::vector<std::string> keysOf(const Manifest& manifest) {
  std::vector<std::string> keys;
  for (const auto& item : manifest.entries()) keys.push_back(item.first);
  return keys;
}

// '/' is 0x2f and '0' is 0x30, so /a/b sorts before /a0, and 0xc3 is above every ASCII byte, so
// the two-byte key comes last.
TEST(ManifestTest, KeysAreInByteOrder) {
  Manifest manifest;
  manifest.addMove("/a0", "s1");
  manifest.addMove("/a/b", "s2");
  manifest.addMove("\xc3\xa9", "s3");  // a high byte sorts after ASCII
  manifest.addMove("/a", "s4");
  manifest.addMove("z", "s5");
  EXPECT_EQ((std::vector<std::string>{"/a", "/a/b", "/a0", "z", "\xc3\xa9"}),
            keysOf(manifest));
}

TEST(ManifestTest, ReplacingAStagedMoveDeletesItsTemporaryFile) {
  ScratchDir scratch;
  const std::string staged = scratch.at("tmpAAAAAA");
  const std::string source = scratch.at("source");
  ASSERT_TRUE(writeFile(staged, "staged"));
  ASSERT_TRUE(writeFile(source, "source"));

  Manifest manifest;
  manifest.setEntry("/t", ManifestOp::StagedMove, staged);
  // addMove over a StagedMove replaces the entry and deletes the staged file it named.
  manifest.addMove("/t", source);
  EXPECT_FALSE(fileExists(staged));
  ASSERT_EQ(1u, manifest.size());
  EXPECT_EQ(ManifestOp::Move, manifest.entries().at("/t").kind);
  EXPECT_EQ(source, manifest.entries().at("/t").argument);

  // A plain Move's source belongs to someone else and is never deleted.
  manifest.addLink("/t", "target");
  EXPECT_TRUE(fileExists(source));
  EXPECT_EQ(ManifestOp::Link, manifest.entries().at("/t").kind);
}

TEST(ManifestTest, ScheduleRemoval) {
  ScratchDir scratch;
  const std::string existing = scratch.at("existing");
  const std::string missing = scratch.at("missing");
  const std::string staged = scratch.at("tmpBBBBBB");
  const std::string source = scratch.at("source");
  ASSERT_TRUE(writeFile(existing, "x"));
  ASSERT_TRUE(writeFile(staged, "staged"));
  ASSERT_TRUE(writeFile(source, "source"));

  Manifest manifest;
  manifest.scheduleRemoval(existing);
  // A directory is scheduled like a file, and the missing path records nothing, which leaves two
  // keys; scratch.path() is a prefix of existing, so it sorts first.
  manifest.scheduleRemoval(scratch.path());
  manifest.scheduleRemoval(missing);
  EXPECT_EQ((std::vector<std::string>{scratch.path(), existing}),
            keysOf(manifest));
  EXPECT_EQ(ManifestOp::Remove, manifest.entries().at(existing).kind);
  EXPECT_EQ("", manifest.entries().at(existing).argument);

  // A missing path loses its pending Move; the source stays.
  manifest.addMove(missing, source);
  manifest.scheduleRemoval(missing);
  EXPECT_EQ(0u, manifest.entries().count(missing));
  EXPECT_TRUE(fileExists(source));

  // A missing path loses its pending StagedMove and the staged file with it.
  manifest.setEntry(missing, ManifestOp::StagedMove, staged);
  manifest.scheduleRemoval(missing);
  EXPECT_EQ(0u, manifest.entries().count(missing));
  EXPECT_FALSE(fileExists(staged));

  // An existing path whose new content was staged: the staged file goes.
  ASSERT_TRUE(writeFile(staged, "staged"));
  // setEntry turns the Remove into a StagedMove, and scheduling removal again turns it back into a
  // Remove and deletes that staged file.
  manifest.setEntry(existing, ManifestOp::StagedMove, staged);
  manifest.scheduleRemoval(existing);
  EXPECT_EQ(ManifestOp::Remove, manifest.entries().at(existing).kind);
  EXPECT_FALSE(fileExists(staged));
}

TEST(ManifestTest, IsPathFree) {
  ScratchDir scratch;
  ASSERT_TRUE(writeFile(scratch.at("file"), "x"));
  ASSERT_TRUE(writeFile(scratch.at("dir/inside"), "x"));

  enum class Pending { None, Remove, Move, Link };
  struct Case {
    const char* path;
    Pending pending;
    bool free;
    bool entryLeft;
  };
  // A directory counts as free and a regular file does not; a pending Move or Link makes the path
  // taken even where nothing is on disk, and that entry stays.
  const Case cases[] = {
      {"missing", Pending::None, true, false},
      {"dir", Pending::None, true, false},
      {"file", Pending::None, false, false},
      // A pending removal is withdrawn, then the disk decides.
      {"dir", Pending::Remove, true, false},
      {"file", Pending::Remove, false, false},
      // Any other pending entry means the path is taken.
      {"missing", Pending::Move, false, true},
      {"dir", Pending::Link, false, true},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.at(c.path);
    Manifest manifest;
    switch (c.pending) {
      case Pending::None:
        break;
      case Pending::Remove:
        manifest.scheduleRemoval(path);
        break;
      case Pending::Move:
        manifest.addMove(path, "/elsewhere");
        break;
      case Pending::Link:
        manifest.addLink(path, "target");
        break;
    }
    // isPathFree can change the Manifest: after the call a pending Remove is gone, which entryLeft
    // checks.
    EXPECT_EQ(c.free, manifest.isPathFree(path)) << c.path;
    EXPECT_EQ(c.entryLeft, manifest.entries().count(path) == 1) << c.path;
  }
}

TEST(ManifestTest, DropEntryAndClear) {
  ScratchDir scratch;
  const std::string staged = scratch.at("tmpCCCCCC");
  ASSERT_TRUE(writeFile(staged, "staged"));

  Manifest manifest;
  manifest.setEntry("/t", ManifestOp::StagedMove, staged);
  manifest.clear();  // forgets the entry but not the file
  EXPECT_TRUE(manifest.empty());
  EXPECT_TRUE(fileExists(staged));

  manifest.setEntry("/t", ManifestOp::StagedMove, staged);
  // Dropping an absent key changes nothing; dropping /t deletes its staged file along with the
  // entry.
  manifest.dropEntry("/other");
  EXPECT_EQ(1u, manifest.size());
  manifest.dropEntry("/t");
  EXPECT_TRUE(manifest.empty());
  EXPECT_FALSE(fileExists(staged));
}

TEST(ManifestTest, CancelDeletesOnlyStagedFiles) {
  ScratchDir scratch;
  const std::string staged1 = scratch.at("tmpDDDDDD");
  // A staged file in a subdirectory is deleted just like one at the top.
  const std::string staged2 = scratch.at("sub/tmpEEEEEE");
  const std::string source = scratch.at("source");
  const std::string linkTarget = scratch.at("link-target");
  const std::string removed = scratch.at("removed");
  for (const std::string& path :
       {staged1, staged2, source, linkTarget, removed}) {
    ASSERT_TRUE(writeFile(path, "x"));
  }

  Manifest manifest;
  manifest.setEntry(scratch.at("t1"), ManifestOp::StagedMove, staged1);
  manifest.setEntry(scratch.at("t2"), ManifestOp::StagedMove, staged2);
  manifest.addMove(scratch.at("t3"), source);
  manifest.addLink(scratch.at("t4"), linkTarget);
  manifest.scheduleRemoval(removed);
  // Cancelling empties the Manifest and deletes only the two staged files: the Move source, the
  // link target and the file scheduled for removal survive, and no target such as t1 is created.
  cancelManifest(manifest);

  EXPECT_TRUE(manifest.empty());
  EXPECT_FALSE(fileExists(staged1));
  EXPECT_FALSE(fileExists(staged2));
  EXPECT_TRUE(fileExists(source));
  EXPECT_TRUE(fileExists(linkTarget));
  EXPECT_TRUE(fileExists(removed));
  EXPECT_FALSE(fileExists(scratch.at("t1")));
}

}  // namespace
