// The label of the progress bar while a package installs: the name shown,
// and the tag of a package installed disabled on its own.
#include "package/install_progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "console/console.h"
#include "package/package_reader.h"
#include "repo/package.h"
#include "repo/version.h"

namespace {

TEST(InstallProgressTest, LabelNamesThePackageOrItsBundle) {
  InstalledPackage plain("foo");
  plain.version = makeVersion(1, 2, 'f', 0);
  InstalledPackage disabled = plain;
  disabled.disabled = true;
  // A member shows its bundle, and no tag: the bundle is what installs.
  InstalledPackage member("m");
  member.disabled = true;
  member.bundle.name = "bundle";
  member.bundle.minVersion = makeVersion(2, 0, 'f', 0);
  const struct {
    const InstalledPackage* package;
    const char* label;
  } cases[] = {
      {&plain, "installing foo-1.2 ["},
      {&disabled, "installing  (disabled) foo-1.2 ["},
      {&member, "installing bundle-2.0 ["},
  };
  for (const auto& c : cases) {
    std::istringstream empty;
    PackageReader reader(empty, false, nullptr);
    Console console;
    testing::internal::CaptureStdout();
    showInstallProgress(console, *c.package, reader);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, console.statusLine.find(c.label)) << console.statusLine;
    EXPECT_EQ(77u, console.statusLine.size()) << console.statusLine;
  }
}

}  // namespace
