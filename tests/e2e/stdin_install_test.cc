// "installer -": a single package piped into standard input, installed into a
// throwaway device root and committed: new installs, upgrades, refusals,
// conflicts, images, boot images, unrecorded packages and signatures.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/stdin_install_fixture.h"

namespace {

const char kHide[] = "\x1b[?25l";
const char kShow[] = "\x1b[?25h";

// One redraw of the status line as the console writes it.
std::string statusDraw(const std::string& text, size_t previousLength) {
  std::string out = std::string(kHide) + "\r" + text;
  if (text.size() < previousLength)
    out.append(previousLength - text.size(), ' ');
  return out + "\r" + kShow;
}

std::string progressBar(const std::string& label, size_t filled) {
  const std::string prefix = "installing " + label + " [";
  const size_t width = 76 - prefix.size();
  return prefix + std::string(filled, '#') + std::string(width - filled, ' ') +
         "]";
}

TEST_F(StdinInstallTest, NewPackage) {
  FixturePackage fixture = fixturePackage(
      "tool", "1.0",
      {{"bin/tool", "hello\n", 0755}, {"etc/tool.conf", "", 0600}});
  fixture.package.provides.push_back(dependency("editor", "1.0"));
  const std::string bytes = factory.build(fixture);

  DeviceRoot::Result r = install(bytes);
  ASSERT_EQ(0, r.status) << r.out << r.err;

  // Two bar steps (after the header, after the one file) and the wipe. The
  // standard-input flow prints no "installed" line for a new package.
  const std::string first = progressBar("tool-1.0", 18);
  const std::string second = progressBar("tool-1.0", 29);
  EXPECT_EQ(statusDraw(first, 0) + statusDraw(second, first.size()) +
                statusDraw("", second.size()),
            r.out);
  EXPECT_EQ("", r.err);

  EXPECT_EQ("hello\n", root.readFile("/flash/bin/tool"));
  EXPECT_EQ("", root.readFile("/flash/etc/tool.conf"));
  EXPECT_TRUE(root.exists("/flash/etc/tool.conf"));
  EXPECT_EQ(versionLine(fixture), pdb("tool", "version"));
  EXPECT_EQ("flash/bin/tool\nflash/etc/tool.conf\n", pdb("tool", "files"));
  EXPECT_EQ("", pdb("tool", "deps"));
  EXPECT_NE("", pdb("tool", "provides"));
  EXPECT_FALSE(root.exists("/flash/var/pdb/tool/disabled"));
  EXPECT_TRUE(root.exists("/flash/PCKGS_CHANGED"));
  EXPECT_FALSE(root.exists("/flash/UPGRADED"));
  // Nothing was printed, so there is no log.
  EXPECT_FALSE(root.exists("/flash/postlog"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

TEST_F(StdinInstallTest, QuietInstallPrintsNothing) {
  const std::string bytes =
      factory.build(fixturePackage("tool", "1.0", {{"bin/tool", "x"}}));
  DeviceRoot::Result r = install(bytes, {"-q"});
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("x", root.readFile("/flash/bin/tool"));
}

TEST_F(StdinInstallTest, UpgradeReplacesFilesAndEntry) {
  FixturePackage v1 = fixturePackage(
      "tool", "1.0", {{"bin/tool", "one"}, {"lib/old.so", "old"}});
  v1.package.depends.push_back(dependency("base"));
  FixturePackage base = fixturePackage("base", "1.0", {{"bin/base", "b"}});
  installOk(factory.build(base));
  installOk(factory.build(v1));
  EXPECT_EQ("flash/bin/tool\nflash/lib/old.so\n", pdb("tool", "files"));
  EXPECT_NE("", pdb("tool", "deps"));

  FixturePackage v2 = fixturePackage(
      "tool", "2.0", {{"bin/tool", "two"}, {"share/new", "new"}});
  DeviceRoot::Result r = install(factory.build(v2));
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("WARNING")) << r.out;

  EXPECT_EQ("two", root.readFile("/flash/bin/tool"));
  EXPECT_EQ("new", root.readFile("/flash/share/new"));
  EXPECT_FALSE(root.exists("/flash/lib/old.so"));
  EXPECT_EQ(versionLine(v2), pdb("tool", "version"));
  EXPECT_EQ("flash/bin/tool\nflash/share/new\n", pdb("tool", "files"));
  EXPECT_EQ("", pdb("tool", "deps"));  // rewritten, not left over
  EXPECT_EQ("b", root.readFile("/flash/bin/base"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

TEST_F(StdinInstallTest, SameVersionIsPassedOverAndTakenWithReinstall) {
  FixturePackage fixture = fixturePackage("tool", "1.0", {{"bin/tool", "one"}});
  const std::string bytes = factory.build(fixture);
  installOk(bytes);
  ASSERT_TRUE(root.remove("/flash/PCKGS_CHANGED"));
  const DeviceTrees before = DeviceTrees::take(root);

  DeviceRoot::Result again = install(bytes);
  EXPECT_EQ(0, again.status);
  const std::string warning =
      "WARNING: omitting package tool-1.0: it is already installed\n";
  EXPECT_EQ(warning, again.out);
  DeviceTrees after = DeviceTrees::take(root);
  EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
  EXPECT_EQ("", before.ram.diff(after.ram));
  EXPECT_EQ("", before.rw.diff(after.rw));
  EXPECT_EQ(warning, root.readFile("/flash/postlog"));

  DeviceRoot::Result reinstall = install(bytes, {"--reinstall"});
  EXPECT_EQ(0, reinstall.status);
  EXPECT_EQ(0u, reinstall.out.find("\nResuming upgrade...\n")) << reinstall.out;
  EXPECT_NE(std::string::npos, reinstall.out.find("installed tool-1.0\n"))
      << reinstall.out;
  EXPECT_EQ(std::string::npos, reinstall.out.find("WARNING")) << reinstall.out;
  after = DeviceTrees::take(root);
  EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
  EXPECT_EQ(warning + "installed tool-1.0\n", root.readFile("/flash/postlog"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
}

TEST_F(StdinInstallTest, DowngradeOnlyWithDown) {
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string out;
    std::string version;  // installed afterwards
  };
  const Case cases[] = {
      {{},
       1,
       "WARNING: omitting package tool-1.0: newer package tool-2.0 is "
       "already installed\n",
       "2.0"},
      {{"-down"}, 0, "", "1.0"},
  };
  FixturePackage v1 = fixturePackage("tool", "1.0", {{"bin/tool", "one"}});
  FixturePackage v2 = fixturePackage("tool", "2.0", {{"bin/tool", "two"}});
  const std::string older = factory.build(v1);
  const std::string newer = factory.build(v2);
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.options));
    resetFlash();
    installOk(newer);
    const DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result r = install(older, c.options);
    EXPECT_EQ(c.status, r.status);
    if (c.status != 0) {
      EXPECT_EQ(c.out, r.out);
      EXPECT_EQ("",
                before.flash.diff(DeviceTrees::take(root).flash, {"postlog"}));
    }
    const FixturePackage& expected = c.version == "1.0" ? v1 : v2;
    EXPECT_EQ(versionLine(expected), pdb("tool", "version"));
    EXPECT_EQ(c.version == "1.0" ? "one" : "two",
              root.readFile("/flash/bin/tool"));
    EXPECT_EQ(std::vector<std::string>(), leftovers());
  }
}

// Packages the admission checks refuse: an error, status 1, and the flash
// as it was apart from the log, which holds the error.
TEST_F(StdinInstallTest, AdmissionRefusals) {
  struct Case {
    const char* what;
    FixturePackage fixture;
    std::vector<std::string> env;
    std::string error;
  };
  FixturePackage needsLib = fixturePackage("app", "1.0", {{"bin/app", "a"}});
  needsLib.package.depends.push_back(dependency("lib", "2.0"));
  FixturePackage needsOldBase =
      fixturePackage("app", "1.0", {{"bin/app", "a"}});
  needsOldBase.package.depends.push_back(dependency("base", "3.0"));
  FixturePackage forPowerpc = fixturePackage("app", "1.0", {{"bin/app", "a"}});
  forPowerpc.package.architecture = "powerpc";
  const std::vector<Case> cases = {
      {"missing dependency",
       needsLib,
       {},
       "ERROR: can not install app-1.0: lib-2.0 is not installed, but is "
       "required\n"},
      {"dependency too old",
       needsOldBase,
       {},
       "ERROR: can not install app-1.0: base-3.0 is not installed, but is "
       "required\n"},
      {"wrong architecture",
       forPowerpc,
       {},
       "ERROR: can not install app-1.0: it is not made for i386, but for "
       "powerpc\n"},
      {"architecture from the environment",
       forPowerpc,
       {"arch=mipsbe"},
       "ERROR: can not install app-1.0: it is not made for mipsbe, but for "
       "powerpc\n"},
  };
  installOk(factory.build(fixturePackage("base", "1.0", {{"bin/base", "b"}})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    root.remove("/flash/postlog");
    const DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result r = install(factory.build(c.fixture), {}, c.env);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(c.error, r.out);
    const DeviceTrees after = DeviceTrees::take(root);
    EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
    EXPECT_EQ("", before.ram.diff(after.ram) + before.rw.diff(after.rw));
    EXPECT_EQ(c.error, root.readFile("/flash/postlog"));
    EXPECT_FALSE(hasEntry("app"));
    EXPECT_EQ(std::vector<std::string>(), leftovers());
  }
}

TEST_F(StdinInstallTest, MatchingArchitectureInstalls) {
  FixturePackage fixture = fixturePackage("app", "1.0", {{"bin/app", "a"}});
  fixture.package.architecture = "powerpc";
  DeviceRoot::Result r = install(factory.build(fixture), {}, {"arch=powerpc"});
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("a", root.readFile("/flash/bin/app"));
}

// A package that an enabled installed one overrides goes in disabled, its
// files under "/flash/x/<name>/".
TEST_F(StdinInstallTest, ConflictInstallsDisabled) {
  FixturePackage base = fixturePackage("base", "1.0", {{"bin/base", "b"}});
  base.package.conflicts.push_back(dependency("app"));
  installOk(factory.build(base));
  FixturePackage fixture =
      fixturePackage("app", "1.0", {{"bin/app", "a"}, {"/etc/app", "c"}});
  DeviceRoot::Result r = install(factory.build(fixture));
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("ERROR")) << r.out;
  EXPECT_EQ("a", root.readFile("/flash/x/app/bin/app"));
  EXPECT_EQ("c", root.readFile("/flash/x/app/etc/app"));
  EXPECT_FALSE(root.exists("/flash/bin/app"));
  EXPECT_FALSE(root.exists("/flash/etc/app"));
  EXPECT_EQ("flash/x/app/bin/app\nflash/x/app/etc/app\n", pdb("app", "files"));
  EXPECT_EQ("auto\n", pdb("app", "disabled"));
  EXPECT_EQ("b", root.readFile("/flash/bin/base"));
  EXPECT_FALSE(root.exists("/flash/var/pdb/base/disabled"));
}

TEST_F(StdinInstallTest, ImagePackageKeepsItsCopy) {
  FixturePackage fixture = fixturePackage("img", "1.0", {{"bin/img", "i"}});
  fixture.package.storedAsImage = true;
  const std::string bytes = factory.build(fixture);
  DeviceRoot::Result r = install(bytes);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(bytes, pdb("img", "image"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());
  EXPECT_TRUE(root.exists("/flash/PCKGS_CHANGED"));

  // An upgrade replaces the image.
  FixturePackage next = fixturePackage("img", "1.1", {{"bin/img", "j"}});
  next.package.storedAsImage = true;
  const std::string nextBytes = factory.build(next);
  r = install(nextBytes);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ(nextBytes, pdb("img", "image"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());

  // The same version again: the installed image stays as it is.
  const DeviceTrees before = DeviceTrees::take(root);
  r = install(nextBytes);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", before.flash.diff(DeviceTrees::take(root).flash, {"postlog"}));
}

TEST_F(StdinInstallTest, BootImage) {
  struct Case {
    std::vector<std::string> env;
    bool bootImagePlaced;
  };
  const Case cases[] = {{{}, false}, {{"bootimage=1"}, true}};
  FixturePackage fixture = fixturePackage("kernel", "1.0", {{"boot/k", "kk"}});
  fixture.package.flags = kFlagBootImage;
  fixture.package.storedAsImage = true;
  const std::string bytes = factory.build(fixture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bootImagePlaced ? "bootimage set" : "bootimage unset");
    resetFlash();
    DeviceRoot::Result r = install(bytes, {}, c.env);
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(root.exists("/flash/UPGRADED"));
    EXPECT_TRUE(hasEntry("kernel"));
    if (c.bootImagePlaced) {
      EXPECT_EQ(bytes, root.readFile("/flash/bootimage"));
      char target[64] = {};
      const std::string link = root.at("/flash/var/pdb/kernel/image");
      ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
      EXPECT_STREQ("/flash/bootimage", target);
      EXPECT_FALSE(root.exists("/flash/boot/k"));  // not extracted
    } else {
      EXPECT_FALSE(root.exists("/flash/bootimage"));
      EXPECT_EQ(bytes, pdb("kernel", "image"));
      EXPECT_EQ("kk", root.readFile("/flash/boot/k"));
    }
    EXPECT_EQ(std::vector<std::string>(), leftovers());
  }
}

TEST_F(StdinInstallTest, BrandingMarksUpgraded) {
  DeviceRoot::Result r = install(
      factory.build(fixturePackage("branding", "1.0", {{"etc/logo", "L"}})));
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_TRUE(root.exists("/flash/UPGRADED"));
}

TEST_F(StdinInstallTest, UnrecordedPackageLeavesNoEntry) {
  installOk(factory.build(fixturePackage("tool", "1.0", {{"bin/tool", "t"}})));
  FixturePackage fixture = fixturePackage("tool", "2.0", {{"bin/fix", "f"}});
  fixture.unrecorded = true;
  DeviceRoot::Result r = install(factory.build(fixture));
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("f", root.readFile("/flash/bin/fix"));
  // The recorded version stays as it was.
  EXPECT_EQ("t", root.readFile("/flash/bin/tool"));
  EXPECT_EQ("flash/bin/tool\n", pdb("tool", "files"));
  EXPECT_EQ(std::vector<std::string>(), leftovers());

  FixturePackage alone = fixturePackage("patch", "1.0", {{"bin/p", "p"}});
  alone.unrecorded = true;
  r = install(factory.build(alone));
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("p", root.readFile("/flash/bin/p"));
  EXPECT_FALSE(hasEntry("patch"));
}

// Packages signed with the legacy scheme only pass at the allowed versions,
// by name "branding", and never with "/ram/SECURE".
TEST_F(StdinInstallTest, LegacySignatures) {
  struct Case {
    const char* name;
    const char* version;
    SignMode mode;
    bool secure;
    bool accepted;
  };
  const Case cases[] = {
      {"app", "6.46.8", SignMode::kLegacy, false, true},
      {"app", "6.46.9", SignMode::kLegacy, false, false},
      {"app", "6.47", SignMode::kLegacy, false, true},
      {"app", "6.48", SignMode::kLegacy, false, true},
      {"app", "6.48.1", SignMode::kLegacy, false, false},
      {"app", "7.1beta3", SignMode::kLegacy, false, true},
      {"app", "7.1", SignMode::kLegacy, false, false},
      {"branding", "6.46.9", SignMode::kLegacy, false, true},
      {"app", "6.46.8", SignMode::kLegacy, true, false},
      {"branding", "6.46.9", SignMode::kLegacy, true, false},
      {"app", "7.1", SignMode::kEd25519, true, true},
      {"app", "7.1", SignMode::kBoth, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version +
                 (c.secure ? " secure" : ""));
    resetFlash();
    root.remove("/ram/SECURE");
    if (c.secure) {
      ASSERT_TRUE(root.writeFile("/ram/SECURE", ""));
    }
    FixturePackage fixture =
        fixturePackage(c.name, c.version, {{"bin/f", "f"}});
    fixture.signMode = c.mode;
    const std::string bytes = factory.build(fixture);
    const DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result r = install(bytes);
    if (c.accepted) {
      EXPECT_EQ(0, r.status) << r.out;
      EXPECT_EQ("f", root.readFile("/flash/bin/f"));
      EXPECT_TRUE(hasEntry(c.name));
    } else {
      EXPECT_EQ(1, r.status);
      EXPECT_NE(std::string::npos,
                r.out.find("ERROR: installation of " + std::string(c.name) +
                           "-" + c.version + " failed: broken package\n"))
          << r.out;
      EXPECT_EQ("",
                before.flash.diff(DeviceTrees::take(root).flash, {"postlog"}));
    }
    EXPECT_EQ(std::vector<std::string>(), leftovers());
  }
}

}  // namespace
