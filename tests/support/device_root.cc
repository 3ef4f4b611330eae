#include "support/device_root.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/test_support.h"

namespace {

std::string errnoText(const std::string& what) {
  return what + ": " + strerror(errno);
}

const char kNoRootDirectory[] = "/proc/no-device-root";

// A test that cannot have its device root skips, unless the environment has
// INSTALLER_REQUIRE_DEVICE_ROOT=1 (CI sets it: there every test must run).
// Then the running test fails with the same reason, and its skip no longer
// counts as a pass. Outside a test (a program's main), or once the test has
// failed fatally already, there is nothing to add.
void failWhereDeviceRootsAreRequired(const std::string& why) {
  const char* required = getenv("INSTALLER_REQUIRE_DEVICE_ROOT");
  if (required == nullptr || strcmp(required, "1") != 0) return;
  if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
    return;
  }
  if (::testing::Test::HasFatalFailure()) return;
  // A fatal failure: fixtures built on another stop at HasFatalFailure()
  // where they would have stopped at IsSkipped(), which a failed test is not.
  FAIL() << "no device root, and INSTALLER_REQUIRE_DEVICE_ROOT=1 turns the "
            "skip into a failure: "
         << why;
}

bool writeWholeFile(const std::string& path, const std::string& content) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, content.data(), content.size()) ==
            static_cast<ssize_t>(content.size());
  close(fd);
  return ok;
}

// Makes every mount below "/" private, so what the tests mount never
// propagates back to the host's namespace.
bool makeMountsPrivate(std::string* why) {
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = errnoText("cannot make the mounts private (mount)");
    return false;
  }
  return true;
}

bool enterNamespaceOnce(std::string* why) {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) {
      *why = errnoText("cannot make a private mount namespace (unshare)");
      return false;
    }
    return makeMountsPrivate(why);
  }
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    *why = errnoText(
        "not root, and no unprivileged user namespace is allowed (unshare)");
    return false;
  }
  // An unprivileged process may map only its own ids, and only after giving
  // up setgroups.
  if (!writeWholeFile("/proc/self/setgroups", "deny") ||
      !writeWholeFile("/proc/self/uid_map",
                      "0 " + std::to_string(uid) + " 1") ||
      !writeWholeFile("/proc/self/gid_map",
                      "0 " + std::to_string(gid) + " 1")) {
    *why = errnoText("cannot map ids in the user namespace");
    return false;
  }
  return makeMountsPrivate(why);
}

// The flags a read-only remount must keep: inside a user namespace the kernel
// refuses a remount that would drop a flag the outer namespace set.
unsigned long lockedFlags(const std::string& path) {
  struct statvfs vfs;
  if (statvfs(path.c_str(), &vfs) != 0) return 0;
  unsigned long flags = 0;
  if (vfs.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (vfs.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (vfs.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (vfs.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (vfs.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (vfs.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

void makeParents(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

// Removes a tree without ever leaving the file system it starts on, so a
// mount that could not be undone (a host directory bound in) is left alone.
void removeTreeOn(const std::string& path, dev_t device) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (st.st_dev != device) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        removeTreeOn(path + "/" + name, device);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

std::string sha256Hex(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  char buffer[16384];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    EVP_DigestUpdate(context, buffer, static_cast<size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// Printable form of file content for the snapshot and its diff.
std::string escaped(const std::string& content) {
  std::string text;
  for (unsigned char c : content) {
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char code[8];
      snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    }
  }
  return text;
}

void snapshotInto(const std::string& hostPath, const std::string& relative,
                  std::map<std::string, std::string>* entries) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return;
  char mode[8];
  snprintf(mode, sizeof mode, "%04o",
           static_cast<unsigned>(st.st_mode & 07777));
  std::string description;
  if (S_ISDIR(st.st_mode)) {
    description = std::string("dir ") + mode;
  } else if (S_ISLNK(st.st_mode)) {
    std::string target(4096, '\0');
    ssize_t length = readlink(hostPath.c_str(), &target[0], target.size());
    target.resize(length < 0 ? 0 : static_cast<size_t>(length));
    description = "link -> " + target;
  } else if (S_ISREG(st.st_mode)) {
    description =
        std::string("file ") + mode + " size=" + std::to_string(st.st_size);
    if (st.st_size > (1 << 20)) {
      description += " sha256=" + sha256Hex(hostPath);
    } else {
      std::ifstream in(hostPath, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      description += " content=" + escaped(content.str());
    }
  } else {
    description = std::string("other ") + mode;
  }
  (*entries)[relative.empty() ? "." : relative] = description;
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = opendir(hostPath.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    snapshotInto(hostPath + "/" + name,
                 relative.empty() ? name : relative + "/" + name, entries);
  }
  closedir(dir);
}

bool isIgnored(const std::string& relative,
               const std::vector<std::string>& ignore) {
  for (const std::string& prefix : ignore) {
    if (relative == prefix) return true;
    if (relative.size() > prefix.size() &&
        relative.compare(0, prefix.size(), prefix) == 0 &&
        relative[prefix.size()] == '/') {
      return true;
    }
  }
  return false;
}

std::string shortened(const std::string& text) {
  const size_t limit = 160;
  if (text.size() <= limit) return text;
  return text.substr(0, limit) + "...";
}

// Restores the SIGPIPE disposition it replaced: the installer may exit
// without reading all of its input, and the test process must not die of
// writing into the closed pipe.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~IgnoreSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction saved_;
};

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

pid_t waitForChild(pid_t child, int* waitStatus) {
  pid_t done;
  do {
    done = waitpid(child, waitStatus, 0);
  } while (done < 0 && errno == EINTR);
  return done;
}

// Host directories that programs inside the root need: the dynamic loader,
// the C and C++ libraries and their sanitizer runtimes. A symbolic link on
// the host (a merged /usr) becomes the same link in the root.
const char* const kSystemDirectories[] = {"/usr",    "/lib", "/lib64", "/lib32",
                                          "/libx32", "/bin", "/sbin"};

// Sanitizer runtimes read their settings from these; they are passed on to
// the installer so that a sanitizer build behaves as the test run asked.
const char* const kSanitizerVariables[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS",
                                           "LSAN_OPTIONS"};

}  // namespace

bool DeviceRoot::enterPrivateMountNamespace(std::string* why) {
  static std::string reason;
  static const bool entered = enterNamespaceOnce(&reason);
  if (!entered) {
    failWhereDeviceRootsAreRequired(reason);
    if (why != nullptr) *why = reason;
  }
  return entered;
}

bool DeviceRoot::ok() const {
  if (!ok_) failWhereDeviceRootsAreRequired(error_);
  return ok_;
}

DeviceRoot::DeviceRoot() : DeviceRoot(Options()) {}

DeviceRoot::DeviceRoot(const Options& options) {
  std::string why;
  if (!enterPrivateMountNamespace(&why)) {
    error_ = why;
    return;
  }
  path_ = makeTempDirectory("device-root");
  if (path_.empty()) {
    error_ = errnoText("mkdtemp device-root");
    return;
  }
  chmod(path_.c_str(), 0755);
  ok_ = setUp(options);
}

bool DeviceRoot::fail(const std::string& what) {
  error_ = errnoText(what);
  return false;
}

bool DeviceRoot::mountTmpfs(const std::string& devicePath, uint64_t bytes) {
  std::string target = at(devicePath);
  if (mkdir(target.c_str(), 0755) != 0) return fail("mkdir " + target);
  std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", target.c_str(), "tmpfs", 0, data.c_str()) != 0) {
    return fail("mount tmpfs on " + target);
  }
  mounts_.push_back(target);
  return true;
}

bool DeviceRoot::bindReadOnly(const std::string& source,
                              const std::string& target) {
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC,
            nullptr) != 0) {
    return fail("bind " + source);
  }
  mounts_.push_back(target);
  unsigned long flags = MS_REMOUNT | MS_BIND | MS_RDONLY | lockedFlags(source);
  if (mount("none", target.c_str(), nullptr, flags, nullptr) != 0) {
    return fail("remount read-only " + target);
  }
  return true;
}

bool DeviceRoot::bindSystemDirectory(const std::string& hostPath) {
  struct stat st;
  if (lstat(hostPath.c_str(), &st) != 0) return true;  // not on this host
  std::string target = path_ + hostPath;
  if (S_ISLNK(st.st_mode)) {
    std::string link(4096, '\0');
    ssize_t length = readlink(hostPath.c_str(), &link[0], link.size());
    if (length < 0) return fail("readlink " + hostPath);
    link.resize(static_cast<size_t>(length));
    if (symlink(link.c_str(), target.c_str()) != 0) {
      return fail("symlink " + target);
    }
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return true;
  if (mkdir(target.c_str(), 0755) != 0) return fail("mkdir " + target);
  return bindReadOnly(hostPath, target);
}

bool DeviceRoot::bindFile(const std::string& hostPath,
                          const std::string& devicePath) {
  std::string target = at(devicePath);
  makeParents(target);
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return fail("create " + target);
  close(fd);
  return bindReadOnly(hostPath, target);
}

bool DeviceRoot::bindProc(const std::string& devicePath) {
  if (!ok_ || !makeDir(devicePath)) return false;
  return bindReadOnly("/proc", at(devicePath));
}

bool DeviceRoot::setUp(const Options& options) {
  if (options.flashBytes == 0) {
    if (mkdir(at("/flash").c_str(), 0755) != 0) return fail("mkdir /flash");
  } else if (!mountTmpfs("/flash", options.flashBytes)) {
    return false;
  }
  if (!mountTmpfs("/ram", options.ramBytes)) return false;
  if (mkdir(at("/rw").c_str(), 0755) != 0) return fail("mkdir /rw");
  if (mkdir(at("/tmp").c_str(), 01777) != 0) return fail("mkdir /tmp");
  chmod(at("/tmp").c_str(), 01777);
  for (const char* directory : kSystemDirectories) {
    if (!bindSystemDirectory(directory)) return false;
  }
  // The leak checker of a sanitizer build reads /proc/<pid>/task at exit; a
  // read-only view of the host's /proc is enough, and unlike a new proc mount
  // it works inside a user namespace too.
  if (mkdir(at("/proc").c_str(), 0555) != 0) return fail("mkdir /proc");
  if (!bindReadOnly("/proc", at("/proc"))) return false;
  if (mkdir(at("/dev").c_str(), 0755) != 0) return fail("mkdir /dev");
  if (!bindFile("/dev/null", "/dev/null")) return false;
  if (!bindFile(INSTALLER_BINARY, installerPath())) return false;
  // Its directory too, so nothing can be put beside the binary.
  std::string binDirectory = at(installerPath());
  binDirectory.erase(binDirectory.rfind('/'));
  return bindReadOnly(binDirectory, binDirectory);
}

DeviceRoot::~DeviceRoot() {
  for (auto mounted = mounts_.rbegin(); mounted != mounts_.rend(); ++mounted) {
    umount2(mounted->c_str(), MNT_DETACH);
  }
  if (path_.empty()) return;
  struct stat st;
  if (lstat(path_.c_str(), &st) == 0) removeTreeOn(path_, st.st_dev);
}

std::string DeviceRoot::installerPath() { return "/.bin/installer"; }

std::string DeviceRoot::at(const std::string& devicePath) const {
  // A root that was never made has no directory. Its paths lie under /proc,
  // where nothing can be made, so that a test that goes on regardless
  // cannot touch the host's own "/flash", "/ram" or "/rw".
  const std::string base = path_.empty() ? kNoRootDirectory : path_;
  if (!devicePath.empty() && devicePath[0] == '/') return base + devicePath;
  return base + "/" + devicePath;
}

bool DeviceRoot::writeFile(const std::string& devicePath,
                           const std::string& content, mode_t mode) const {
  std::string target = at(devicePath);
  makeParents(target);
  int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t written = write(fd, content.data() + done, content.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  bool ok = done == content.size() && fchmod(fd, mode) == 0;
  return close(fd) == 0 && ok;
}

std::string DeviceRoot::readFile(const std::string& devicePath) const {
  std::ifstream in(at(devicePath), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool DeviceRoot::exists(const std::string& devicePath) const {
  struct stat st;
  return lstat(at(devicePath).c_str(), &st) == 0;
}

bool DeviceRoot::makeDir(const std::string& devicePath) const {
  std::string target = at(devicePath);
  makeParents(target);
  return mkdir(target.c_str(), 0755) == 0 || errno == EEXIST;
}

bool DeviceRoot::remove(const std::string& devicePath) const {
  std::string target = at(devicePath);
  struct stat st;
  if (lstat(target.c_str(), &st) != 0) return false;
  removeTreeOn(target, st.st_dev);
  return lstat(target.c_str(), &st) != 0;
}

bool DeviceRoot::runInside(const std::function<void()>& body) const {
  if (!ok_) return false;
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    if (chroot(path_.c_str()) != 0 || chdir("/") != 0) {
      perror("entering the device root");
      _exit(127);
    }
    // Only failures of body count: the child inherits those the test had
    // before the fork.
    const ::testing::TestInfo* test =
        ::testing::UnitTest::GetInstance()->current_test_info();
    const int partsBefore =
        test != nullptr ? test->result()->total_part_count() : 0;
    body();
    fflush(nullptr);
    bool failed = false;
    if (test != nullptr) {
      const ::testing::TestResult* result = test->result();
      for (int i = partsBefore; i < result->total_part_count(); ++i) {
        if (result->GetTestPartResult(i).failed()) failed = true;
      }
    } else {
      failed = ::testing::Test::HasFailure();
    }
    // _exit: the child must not run the test framework's or anyone's exit
    // handlers, which belong to the parent.
    _exit(failed ? 1 : 0);
  }
  int waitStatus = 0;
  if (waitForChild(child, &waitStatus) < 0) return false;
  return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

DeviceRoot::Result DeviceRoot::runInstaller(
    const std::vector<std::string>& args, const std::string& input,
    const std::vector<std::string>& env) const {
  Result result;
  if (!ok_) {
    result.err = "device root not set up: " + error_;
    return result;
  }
  std::vector<std::string> argumentTexts;
  std::string program = installerPath();
  if (wrapper_.empty()) {
    argumentTexts.push_back("installer");
  } else {
    program = wrapper_[0];
    argumentTexts = wrapper_;
    argumentTexts.push_back(installerPath());
  }
  argumentTexts.insert(argumentTexts.end(), args.begin(), args.end());
  std::vector<std::string> environmentTexts = env;
  for (const char* name : kSanitizerVariables) {
    if (const char* value = getenv(name)) {
      environmentTexts.push_back(std::string(name) + "=" + value);
    }
  }
  // Built before fork: the child only calls async-signal-safe functions.
  std::vector<char*> argv;
  for (std::string& text : argumentTexts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(&text[0]);
  envp.push_back(nullptr);

  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    return result;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  IgnoreSigpipe ignoreSigpipe;
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (chroot(path_.c_str()) != 0 || chdir("/") != 0) {
      static const char message[] = "cannot enter the device root\n";
      ssize_t ignored = write(2, message, sizeof message - 1);
      (void)ignored;
      _exit(127);
    }
    execve(program.c_str(), argv.data(), envp.data());
    static const char message[] = "cannot run the installer\n";
    ssize_t ignored = write(2, message, sizeof message - 1);
    (void)ignored;
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (child < 0) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }

  // One loop feeds standard input and drains both outputs, so a large input
  // or output never blocks the child and this process against each other.
  int inFd = inPipe[1];
  int outFd = outPipe[0];
  int errFd = errPipe[0];
  size_t fed = 0;
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, fcntl(inFd, F_GETFL) | O_NONBLOCK);
  }
  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3];
    nfds_t count = 0;
    if (inFd >= 0) fds[count++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[count++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[count++] = {errFd, POLLIN, 0};
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t written = write(inFd, input.data() + fed, input.size() - fed);
        if (written > 0) fed += static_cast<size_t>(written);
        if ((written < 0 && errno != EAGAIN && errno != EINTR) ||
            fed == input.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[16384];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::string& sink = fds[i].fd == outFd ? result.out : result.err;
      if (got > 0) {
        sink.append(buffer, static_cast<size_t>(got));
        continue;
      }
      close(fds[i].fd);
      (fds[i].fd == outFd ? outFd : errFd) = -1;
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  int waitStatus = 0;
  if (waitForChild(child, &waitStatus) >= 0)
    result.status = statusOf(waitStatus);
  return result;
}

TreeSnapshot TreeSnapshot::take(const std::string& hostPath) {
  TreeSnapshot snapshot;
  snapshotInto(hostPath, "", &snapshot.entries_);
  return snapshot;
}

std::string TreeSnapshot::diff(const TreeSnapshot& other,
                               const std::vector<std::string>& ignore) const {
  std::string report;
  auto mine = entries_.begin();
  auto theirs = other.entries_.begin();
  while (mine != entries_.end() || theirs != other.entries_.end()) {
    if (theirs == other.entries_.end() ||
        (mine != entries_.end() && mine->first < theirs->first)) {
      if (!isIgnored(mine->first, ignore)) {
        report +=
            "removed " + mine->first + ": " + shortened(mine->second) + "\n";
      }
      ++mine;
    } else if (mine == entries_.end() || theirs->first < mine->first) {
      if (!isIgnored(theirs->first, ignore)) {
        report +=
            "added " + theirs->first + ": " + shortened(theirs->second) + "\n";
      }
      ++theirs;
    } else {
      if (mine->second != theirs->second && !isIgnored(mine->first, ignore)) {
        report += "changed " + mine->first + ": " + shortened(mine->second) +
                  " -> " + shortened(theirs->second) + "\n";
      }
      ++mine;
      ++theirs;
    }
  }
  return report;
}
