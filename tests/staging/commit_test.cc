/*
 * Drives commitManifest end to end on scratch trees and checks what ends up on disk: directory
 * removals that spare hidden files and subdirectories, links made before the moves they name,
 * failures collected while later steps still run, and moves across file systems that copy content
 * and permission bits. commitQuietly is the one way in; it captures both output streams and
 * flattens the returned failures into text, so each test compares a single string.
 */
#include "staging/manifest.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/device_root.h"
#include "support/test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Returns the stored target, or an empty string when the path is not a link or cannot be read;
// readlink adds no terminator, so the string is built from the returned length.
std::string linkTarget(const std::string& path) {
  char buffer[PATH_MAX];
  ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
  return length < 0 ? std::string() : std::string(buffer, length);
}

// Commits with both output streams captured; returns the failures the
// commit handed back, one line each as the caller prints them. The commit
// itself prints nothing on standard error.
std::string commitQuietly(Manifest& manifest, std::string* out = nullptr) {
  // Both streams are captured just around the commit, so the check that standard error stays empty
  // covers only the commit's own output.
  CaptureStdout();
  CaptureStderr();
  const CallFailures failures = commitManifest(manifest, false);
  const std::string err = GetCapturedStderr();
  const std::string printed = GetCapturedStdout();
  EXPECT_EQ("", err);
  if (out != nullptr) *out = printed;
  std::string lines;
  // Each failure becomes "call: message"; a rename failing with ENOENT, for example, gives
  // "rename: No such file or directory".
  for (const CallFailure& failure : failures) {
    lines +=
        std::string(failure.call) + ": " + strerror(failure.errorNumber) + "\n";
  }
  return lines;
}

TEST(CommitTest, RemovingADirectoryTakesOnlyItsPlainFiles) {
  ScratchDir scratch;
  const std::string dir = scratch.at("pkg");
  ASSERT_TRUE(writeFile(dir + "/plain", "x"));
  ASSERT_TRUE(writeFile(dir + "/.hidden", "x"));
  ASSERT_TRUE(writeFile(dir + "/sub/file", "x"));

  Manifest manifest;
  // The directory itself cannot go while .hidden and sub remain, so only the plain entry is
  // deleted, with no failure and no output.
  manifest.scheduleRemoval(dir);
  std::string out;
  EXPECT_EQ("", commitQuietly(manifest, &out));
  EXPECT_EQ("", out);
  EXPECT_FALSE(fileExists(dir + "/plain"));
  EXPECT_TRUE(fileExists(dir + "/.hidden"));
  EXPECT_TRUE(fileExists(dir + "/sub/file"));
  EXPECT_EQ(1u, manifest.size());  // the commit leaves the Manifest as it is
}

TEST(CommitTest, RemovalsOfADirectoryAndItsFileAreSilent) {
  ScratchDir scratch;
  const std::string dir = scratch.at("pkg");
  ASSERT_TRUE(writeFile(dir + "/a", "x"));
  ASSERT_TRUE(writeFile(dir + "/b", "x"));
  ASSERT_TRUE(writeFile(scratch.at("single"), "x"));

  Manifest manifest;
  manifest.scheduleRemoval(dir);
  manifest.scheduleRemoval(dir + "/a");  // already gone when its turn comes
  manifest.scheduleRemoval(scratch.at("single"));
  // setEntry is used because scheduleRemoval records nothing for a missing path; a Remove of a
  // path that was never there must still pass without a failure.
  manifest.setEntry(scratch.at("never-there"), ManifestOp::Remove, "");
  EXPECT_EQ("", commitQuietly(manifest));
  // With only plain files inside, the directory goes as well once its files are gone.
  EXPECT_FALSE(fileExists(dir));
  EXPECT_FALSE(fileExists(scratch.at("single")));
}

TEST(CommitTest, LinksReplaceFilesAndMayNameMovedFiles) {
  ScratchDir scratch;
  ASSERT_TRUE(writeFile(scratch.at("was-file"), "old"));
  ASSERT_TRUE(writeFile(scratch.at("new-image"), "image content"));

  Manifest manifest;
  // A link replaces an existing regular file, and the next one needs its missing parent
  // directories created.
  manifest.addLink(scratch.at("was-file"), "somewhere");
  manifest.addLink(scratch.at("deep/new/dirs/link"), "rel/target");
  // The link is made before the file it names is moved into place.
  manifest.addLink(scratch.at("a-link"), scratch.at("z-image"));
  manifest.addMove(scratch.at("z-image"), scratch.at("new-image"));
  EXPECT_EQ("", commitQuietly(manifest));

  EXPECT_EQ("somewhere", linkTarget(scratch.at("was-file")));
  EXPECT_EQ("rel/target", linkTarget(scratch.at("deep/new/dirs/link")));
  // Reading through a-link reaches the moved content, and the source is gone, so the move took it
  // rather than copying.
  EXPECT_EQ("image content", readFile(scratch.at("a-link")));
  EXPECT_FALSE(fileExists(scratch.at("new-image")));
}

TEST(CommitTest, FailuresAreReportedAndTheCommitGoesOn) {
  ScratchDir scratch;
  ASSERT_TRUE(writeFile(scratch.at("blocker"), "x"));
  ASSERT_TRUE(writeFile(scratch.at("source"), "moved"));

  Manifest manifest;
  manifest.addMove(scratch.at("a-target"), scratch.at("missing-source"));
  // A link cannot be made below a regular file.
  manifest.addLink(scratch.at("blocker/link"), "t");
  manifest.addMove(scratch.at("b-target"), scratch.at("source"));
  // Links are carried out before moves, so the symlink failure is listed first although the
  // failing move was added earlier; neither failure stops b-target from being moved.
  EXPECT_EQ(
      "symlink: Not a directory\n"
      "rename: No such file or directory\n",
      commitQuietly(manifest));
  EXPECT_EQ("moved", readFile(scratch.at("b-target")));
  EXPECT_FALSE(fileExists(scratch.at("a-target")));
}

TEST(CommitTest, MovesRecreateARemovedDirectory) {
  ScratchDir scratch;
  const std::string dir = scratch.at("pdb/pkg");
  ASSERT_TRUE(writeFile(dir + "/version", "old"));
  ASSERT_TRUE(writeFile(dir + "/files", "old"));
  ASSERT_TRUE(writeFile(scratch.at("tmpAAAAAA"), "new"));

  Manifest manifest;
  // The setEntry below replaces the Remove of version with a StagedMove, so the commit ends with
  // the directory present again, holding only the new version.
  manifest.scheduleRemoval(dir);
  manifest.scheduleRemoval(dir + "/version");
  manifest.scheduleRemoval(dir + "/files");
  manifest.setEntry(dir + "/version", ManifestOp::StagedMove,
                    scratch.at("tmpAAAAAA"));
  EXPECT_EQ("", commitQuietly(manifest));
  EXPECT_EQ("new", readFile(dir + "/version"));
  EXPECT_FALSE(fileExists(dir + "/files"));
  EXPECT_FALSE(fileExists(scratch.at("tmpAAAAAA")));
}

TEST(CommitTest, AMoveAcrossFileSystemsCopies) {
  // DeviceRoot supplies separate ram and flash file systems; when it cannot be set up the test is
  // skipped, not failed.
  DeviceRoot root;
  if (!root.ok()) {
    GTEST_SKIP() << root.error();
  }
  // Mode 04750 includes the set-user-ID bit, which must reach the flash copy.
  ASSERT_TRUE(root.writeFile("/ram/tmpAAAAAA", "staged content", 04750));
  ASSERT_TRUE(root.writeFile("/flash/bin/tool", "old"));

  Manifest manifest;
  manifest.setEntry(root.at("/flash/bin/tool"), ManifestOp::StagedMove,
                    root.at("/ram/tmpAAAAAA"));
  // Both entries take the same file in /ram as their source; because a move across file systems
  // copies, that file is still there at the end.
  manifest.setEntry(root.at("/flash/new/dir/file"), ManifestOp::Move,
                    root.at("/ram/tmpAAAAAA"));
  std::string out;
  EXPECT_EQ("", commitQuietly(manifest, &out));
  EXPECT_EQ("", out);
  EXPECT_EQ("staged content", root.readFile("/flash/bin/tool"));
  EXPECT_EQ("staged content", root.readFile("/flash/new/dir/file"));
  EXPECT_EQ("staged content", root.readFile("/ram/tmpAAAAAA"));
  struct stat st;
  ASSERT_EQ(0, stat(root.at("/flash/bin/tool").c_str(), &st));
  EXPECT_EQ(04750u, st.st_mode & 07777);
}

}  // namespace
