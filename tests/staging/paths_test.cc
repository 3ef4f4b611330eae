#include "staging/paths.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ParentDirTest, GivesTheDirectoryPart) {
  struct Case {
    const char* path;
    const char* parent;
  };
  const Case cases[] = {
      {"/a/b", "/a"},
      {"/a/b/", "/a"},  // trailing slashes first
      {"/a/b///", "/a"},
      {"/a//b", "/a"},  // slashes before the last part go too
      {"/a", "/"},
      {"/a/", "/"},
      {"//a", "/"},
      {"/", "."},  // slashes only: nothing left
      {"///", "."},
      {"", "."},
      {"a", "."},
      {"a/", "."},
      {"a/b", "a"},
      {"/flash/var/pdb/x/files", "/flash/var/pdb/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.parent, parentDir(c.path)) << "path \"" << c.path << "\"";
  }
}

TEST(MakeDirsTest, CreatesEveryMissingLevel) {
  ScratchDir scratch;
  makeDirs(scratch.at("a/b/c/d"));
  EXPECT_TRUE(isDirectory(scratch.at("a/b/c/d")));
  // An existing directory is fine, and its contents stay.
  ASSERT_TRUE(writeFile(scratch.at("a/b/keep"), "x"));
  makeDirs(scratch.at("a/b"));
  EXPECT_EQ("x", readFile(scratch.at("a/b/keep")));
  // Trailing slashes name the same directory.
  makeDirs(scratch.at("e/f/"));
  EXPECT_TRUE(isDirectory(scratch.at("e/f")));
}

TEST(MakeDirsTest, GivesUpQuietlyBelowAFile) {
  ScratchDir scratch;
  ASSERT_TRUE(writeFile(scratch.at("file"), "content"));
  makeDirs(scratch.at("file/sub/dir"));
  EXPECT_FALSE(fileExists(scratch.at("file/sub")));
  EXPECT_EQ("content", readFile(scratch.at("file")));
}

}  // namespace
