// The orpkg binary itself: exit statuses and output streams of a build,
// verify and inspect with the development key files, and of failures. The
// file formats are covered in-process by the package tests.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// status stays -1 unless the child could be waited for and exited normally.
struct OrpkgRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs orpkg with args, stdout and stderr captured through files in dir.
OrpkgRun orpkg(const ScratchDir& dir, const std::vector<std::string>& args) {
  OrpkgRun run;
  const std::string outPath = dir.at("stdout");
  const std::string errPath = dir.at("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Exit 127 when the capture files cannot be opened, the same status as a failed execv.
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    // argv[0] is the binary path; the pointers into args stay valid because args lives until execv
    // replaces the child.
    argv.push_back(const_cast<char*>(ORPKG_BINARY));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(ORPKG_BINARY, argv.data());
    _exit(127);
  }
  int status = 0;
  // WEXITSTATUS is read only for a normal exit; death by a signal leaves status at -1.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  // The captured files are read even when the run failed, so its error text reaches the test's
  // messages.
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  return run;
}

TEST(OrpkgCli, BuildVerifyInspectWithDevelopmentKeys) {
  ScratchDir dir;
  ASSERT_TRUE(writeFile(dir.at("tree/bin/hello"), "hello\n"));
  const std::string keys = TEST_KEYS_DIR;
  const std::string pkg = dir.at("hello.orp");
  // Build time 0 and signing with both the Ed25519 and the legacy development keys.
  OrpkgRun r =
      orpkg(dir, {"build", "-o", pkg, "--name", "hello", "--version", "6.46.8",
                  "--build-time", "0", "--sign", "both", "--key",
                  keys + "/development-ed25519.key", "--legacy-key",
                  keys + "/development-legacy.key", dir.at("tree")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  r = orpkg(dir, {"verify", pkg});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // verify's output must name the package, its version and a valid Ed25519 signature.
  EXPECT_NE(r.out.find("package hello 6.46.8: Ed25519 valid"),
            std::string::npos)
      << r.out;

  r = orpkg(dir, {"inspect", pkg});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("bin/hello"), std::string::npos) << r.out;
}

TEST(OrpkgCli, FailuresExitNonZeroWithOneLineOnStderr) {
  ScratchDir dir;
  ASSERT_TRUE(writeFile(dir.at("tree/x"), "x"));
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"build", "-o", dir.at("a.orp"), "--name", "a-name-of-17-byte",
        "--version", "1.0", dir.at("tree")},
       1},
      {{"build", "-o", dir.at("a.orp"), "--name", "a", "--version", "1.0",
        "--key", dir.at("missing.key"), dir.at("tree")},
       1},
      {{"verify", dir.at("tree/x")}, 1},
      {{"build", "--frobnicate"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const OrpkgRun r = orpkg(dir, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The one-line stderr rule is checked only for the build cases.
    if (c.args[0] == "build") {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
  // "--help" is not a failure and exits 0.
  EXPECT_EQ(orpkg(dir, {"--help"}).status, 0);
}

}  // namespace
