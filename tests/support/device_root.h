// A throwaway device root for tests that touch the installer's absolute paths
// ("/flash", "/ram", "/rw"). Its "/flash" is a tmpfs of a chosen size (so a
// full disk and the free-space rules are real), "/ram" a separate tmpfs (so a
// move from "/ram" to "/flash" crosses file systems), "/rw" a plain
// directory. The host's system directories are bound in read-only so that
// programs run inside it. Nothing here ever touches the host's own "/flash",
// "/ram" or "/rw": code that uses those paths runs in a child process that has
// changed root into the device root.
#ifndef TESTS_SUPPORT_DEVICE_ROOT_H_
#define TESTS_SUPPORT_DEVICE_ROOT_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class DeviceRoot {
 public:
  struct Options {
    // 0: "/flash" is an empty directory for the caller to mount a file
    // system of its own on (and to unmount before the root goes).
    uint64_t flashBytes = 64u << 20;
    uint64_t ramBytes = 64u << 20;
  };

  // Moves the calling process into a private mount namespace (a user
  // namespace first when not root), once per process. False, with the reason
  // in *why, when that is not possible; callers then skip (GTEST_SKIP). With
  // INSTALLER_REQUIRE_DEVICE_ROOT=1 in the environment (CI) the running test
  // has failed by then, with the same reason, so that the skip fails it.
  static bool enterPrivateMountNamespace(std::string* why);

  DeviceRoot();
  explicit DeviceRoot(const Options& options);
  ~DeviceRoot();  // unmounts and removes everything
  DeviceRoot(const DeviceRoot&) = delete;
  DeviceRoot& operator=(const DeviceRoot&) = delete;

  // False when the root could not be made (see error()); like
  // enterPrivateMountNamespace, it fails the running test then when
  // INSTALLER_REQUIRE_DEVICE_ROOT=1.
  bool ok() const;
  const std::string& error() const { return error_; }
  // Host path of the root directory.
  const std::string& path() const { return path_; }
  // Host path of a device path such as "/flash/var/pdb/x/version".
  std::string at(const std::string& devicePath) const;
  // Device path of the installer binary, bound in read-only. It lies outside
  // "/flash", "/ram" and "/rw", so snapshots of those never see it.
  static std::string installerPath();

  // File helpers on device paths; parents are created as needed.
  bool writeFile(const std::string& devicePath, const std::string& content,
                 mode_t mode = 0644) const;
  std::string readFile(const std::string& devicePath) const;
  bool exists(const std::string& devicePath) const;
  bool makeDir(const std::string& devicePath) const;
  bool remove(const std::string& devicePath) const;  // file or whole tree

  // Shows the host's /proc, read-only, at devicePath (for a nested root that
  // the installer changes into with "-r"): a sanitizer build's leak checker
  // needs /proc wherever the process ends. "/proc" of the root has it already.
  bool bindProc(const std::string& devicePath);

  // Runs body in a child process whose root is the device root and whose
  // working directory is "/". gtest assertions inside body print as usual;
  // true when the child ended normally without a failed assertion.
  bool runInside(const std::function<void()>& body) const;

  struct Result {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;  // standard output
    std::string err;  // standard error
  };
  // Runs the real installer binary inside the device root with the given
  // arguments (not including the program name), extra environment entries
  // ("NAME=value") and standard input. The environment holds nothing else
  // but the sanitizer runtime settings (ASAN_OPTIONS, UBSAN_OPTIONS,
  // LSAN_OPTIONS) of the test process, when set.
  Result runInstaller(const std::vector<std::string>& args,
                      const std::string& input = std::string(),
                      const std::vector<std::string>& env = {}) const;

  // A command that runInstaller starts instead of the installer, inside the
  // root, with the installer's device path and arguments appended: for
  // instance {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "inject=..."}
  // (the host's "/usr" is bound into the root). Empty (the default): the
  // installer runs directly.
  void setWrapper(const std::vector<std::string>& wrapper) {
    wrapper_ = wrapper;
  }

 private:
  bool setUp(const Options& options);
  bool mountTmpfs(const std::string& devicePath, uint64_t bytes);
  bool bindReadOnly(const std::string& source, const std::string& target);
  bool bindSystemDirectory(const std::string& hostPath);
  bool bindFile(const std::string& hostPath, const std::string& devicePath);
  // Records what failed, with errno's text, in error_; returns false.
  bool fail(const std::string& what);

  bool ok_ = false;
  std::string error_;
  std::string path_;
  std::vector<std::string> mounts_;  // innermost last
  std::vector<std::string> wrapper_;
};

// A whole tree as a map from relative path to a description of the entry
// (type, permission bits, size and content or link target), for "nothing
// changed" checks.
class TreeSnapshot {
 public:
  static TreeSnapshot take(const std::string& hostPath);
  // Human-readable list of differences; empty when equal. Paths listed in
  // ignore (relative, e.g. "postlog") are left out.
  std::string diff(const TreeSnapshot& other,
                   const std::vector<std::string>& ignore = {}) const;
  const std::map<std::string, std::string>& entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
};

#endif  // TESTS_SUPPORT_DEVICE_ROOT_H_
