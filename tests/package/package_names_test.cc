// Which names read from a package file may become paths on flash and words
// of its line-based files.
#include <string>

#include <gtest/gtest.h>

#include "package/package_names.h"

namespace {

// These cases accept dots inside a name, a name made only of three dots, and non-ASCII UTF-8
// bytes. They refuse the empty name, . and .., slashes, spaces, tabs, line breaks, DEL, NUL and an
// escape sequence.
TEST(PackageNamesTest, PackageNames) {
  struct Case {
    std::string name;
    bool usable;
  };
  const Case cases[] = {
      {"tool", true},
      {"my_pkg.x", true},
      {"a..b", true},
      {"...", true},
      {"\xc3\xa9t\xc3\xa9", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"/", false},
      {"a b", false},
      {" ", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\rb", false},
      {"a\x7f", false},
      {std::string("a\0b", 3), false},
      {"\x1b[2J", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.usable, isUsablePackageName(c.name)) << "\"" << c.name << "\"";
}

// Here a leading slash, ./, empty components and a trailing slash are accepted. .. is refused as a
// whole path component at any position, while dots inside a component are accepted.
TEST(PackageNamesTest, ArchiveNames) {
  struct Case {
    std::string name;
    bool usable;
  };
  const Case cases[] = {
      {"bin/x", true},
      {"/bin/x", true},
      {"a..b", true},
      {"..a/b..", true},
      {"./bin/x", true},
      {"bin//x", true},
      {"bin/.../x", true},
      {"bin/", true},
      {"", false},
      {"..", false},
      {"../x", false},
      {"/..", false},
      {"/../x", false},
      {"bin/..", false},
      {"bin/../x", false},
      {"bin/../../x", false},
      {"a b", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\x7f", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.usable, isUsableArchiveName(c.name)) << "\"" << c.name << "\"";
}

}  // namespace
