// The command line as a caller sees it: which arguments print the usage line,
// which end the option loop, the emulated-board short cut and the root
// change.
#include <string>
#include <vector>

#include "installer_test.h"

namespace {

struct UsageCase {
  std::vector<std::string> args;
  bool usage;  // whether the usage line (and only it) is printed
};

class UsageTest : public InstallerTest {};

TEST_F(UsageTest, UnknownArgumentsAndMissingValuesPrintUsage) {
  const UsageCase cases[] = {
      {{"--bogus"}, true},
      {{"x"}, true},
      {{"--Show"}, true},
      {{"-q", "-qq"}, true},
      // An option whose value is missing is an unknown argument.
      {{"-r"}, true},
      {{"--level"}, true},
      {{"--month"}, true},
      {{"-q", "--month"}, true},
      // "--show" does not end the loop, so what follows is still examined.
      {{"--show", "--bogus"}, true},
      // A consumed value is not examined as an option...
      {{"--level", "--bogus"}, false},
      {{"--month", "-x"}, false},
      // ...but the argument after it is.
      {{"--level", "5", "--bogus"}, true},
      // Accepted options without effect.
      {{"-b", "--force", "--noupgrade", "-i", "--bogus"}, true},
      {{"-b", "--force", "--noupgrade", "-i", "-q", "-down", "--safe"}, false},
      // "--cleanup" and "-" end the loop: later arguments are never looked at.
      {{"--cleanup", "--bogus"}, false},
      {{"-", "--bogus"}, false},
      {{"-q", "--cleanup", "-r"}, false},
      // The first argument that ends the process wins.
      {{"--bogus", "--commit"}, true},
      {{"--bogus", "--cancel"}, true},
      {{"--commit", "--bogus"}, false},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(joined(c.args));
    DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result result = run(c.args);
    if (c.usage) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, usageLine());
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(before.diff(DeviceTrees::take(root)), "");
    } else {
      EXPECT_EQ(result.out.find("usage:"), std::string::npos) << result.out;
    }
  }
}

TEST_F(UsageTest, ReinstallNoticeComesAtOnce) {
  // Printed when the option is reached, so it precedes the usage line of a
  // later bad argument.
  DeviceRoot::Result result = run({"--reinstall", "--bogus"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "\nResuming upgrade...\n" + usageLine());

  result = run({"--bogus", "--reinstall"});
  EXPECT_EQ(result.out, usageLine());

  result = run({"--reinstall", "--show"});
  EXPECT_EQ(result.out.compare(0, 21, "\nResuming upgrade...\n"), 0)
      << result.out;
}

TEST_F(InstallerTest, EmulatedBoardExitsBeforeLookingAtAnything) {
  ASSERT_TRUE(root.writeFile("/ram/MANIFEST", "U /flash/keep\n"));
  ASSERT_TRUE(root.writeFile("/flash/keep", "kept"));
  ASSERT_TRUE(root.writeFile("/rw/pckg/.download/a.orp", "not a package"));
  const std::vector<std::string> argumentLists[] = {
      {},           {"--bogus"}, {"-r"},        {"--commit"},
      {"--cancel"}, {"--show"},  {"--cleanup"}, {"-r", "/nonexistent"},
      {"--safe"},
  };
  for (const std::vector<std::string>& args : argumentLists) {
    SCOPED_TRACE(joined(args));
    DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result result = run(args, "", {"board=qemu_p9", "arch=ppc"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(before.diff(DeviceTrees::take(root)), "");
  }
  // Standard input is not read either: the run ends although input waits.
  DeviceRoot::Result result =
      run({"-"}, std::string(1 << 20, 'x'), {"board=qemu_p9"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
}

TEST_F(InstallerTest, OnlyTheExactBoardNameTakesTheShortCut) {
  for (const char* board :
       {"board=qemu_p8", "board=", "board=qemu_p9 ", "BOARD=qemu_p9"}) {
    SCOPED_TRACE(board);
    DeviceRoot::Result result = run({"--bogus"}, "", {board});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, usageLine());
  }
}

TEST_F(InstallerTest, FailedRootChangeEndsTheRunUntouched) {
  // A root that cannot be entered must not leave the run working on the
  // current root's flash.
  ASSERT_TRUE(root.writeFile("/ram/MANIFEST", "U /flash/keep\n"));
  ASSERT_TRUE(root.writeFile("/flash/keep", "kept"));
  ASSERT_TRUE(root.writeFile("/rw/pckg/.download/a.orp", "not a package"));
  ASSERT_TRUE(root.writeFile("/flash/not-a-directory", ""));
  const std::vector<std::string> argumentLists[] = {
      {"-r", "/nonexistent"},
      {"-r", "/nonexistent", "--show"},
      {"-r", "/nonexistent", "--cleanup"},
      {"-r", "/nonexistent", "-"},
      {"--safe", "-r", "/flash/not-a-directory"},
      // The value is taken verbatim, even when it looks like an option.
      {"-r", "--show"},
  };
  for (const std::vector<std::string>& args : argumentLists) {
    SCOPED_TRACE(joined(args));
    DeviceTrees before = DeviceTrees::take(root);
    DeviceRoot::Result result = run(args, "input that must not be read");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.compare(0, 8, "chroot: "), 0) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(before.diff(DeviceTrees::take(root)), "");
  }
}

TEST_F(InstallerTest, RootChangeMakesTheRunUseTheNewRoot) {
  // One installed package in each root, as meta files.
  for (const char* directory :
       {"/sub/flash/var/pdb/insider/", "/flash/var/pdb/outsider/"}) {
    ASSERT_TRUE(root.writeFile(std::string(directory) + "version", "1 0\n"));
    ASSERT_TRUE(root.writeFile(std::string(directory) + "deps", ""));
    ASSERT_TRUE(root.writeFile(std::string(directory) + "files", ""));
  }
  ASSERT_TRUE(root.makeDir("/sub/ram"));
  ASSERT_TRUE(root.makeDir("/sub/rw"));
  ASSERT_TRUE(root.bindProc("/sub/proc"));
  DeviceTrees before = DeviceTrees::take(root);
  DeviceRoot::Result result = run({"-r", "/sub", "--show"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("insider"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("outsider"), std::string::npos) << result.out;

  // Without "-r" the same listing shows the outer root.
  result = run({"--show"});
  EXPECT_EQ(result.out.find("insider"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("outsider"), std::string::npos) << result.out;
  EXPECT_EQ(before.diff(DeviceTrees::take(root)), "");
}

}  // namespace
