/*
 * Builds the scratch root that enterScratchRoot changes into. First it collects the directories
 * libFuzzer writes to, then it enters new user and mount namespaces with private mounts. It then
 * mounts tmpfs at the root, "/flash" and "/ram", binds the system paths read-only and the writable
 * directories read-write, and finally runs chroot and chdir back to the old working directory. The
 * remaining helpers work inside that root: emptying a directory, writing a file, snapshotting a
 * tree and comparing snapshots, and testing a path against "/flash/".
 */
#include "fuzz/scratch_root.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  // errno is printed as it stands, so callers call this straight after the failing system call.
  fprintf(stderr, "fuzz scratch root: %s: %s\n", what.c_str(), strerror(errno));
  exit(1);
}

void writeProcFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0 ||
      write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    die(std::string("cannot write ") + path);
  close(fd);
}

void enterNamespace() {
  // Root only needs a new mount namespace; anyone else first needs a user namespace in which they
  // count as root.
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) die("unshare(CLONE_NEWNS)");
  } else {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      die("not root, and no unprivileged user namespace (unshare)");
    // For an unprivileged process the kernel refuses gid_map writes until setgroups is denied, so
    // this write comes first.
    writeProcFile("/proc/self/setgroups", "deny");
    // Maps root inside the namespace to the caller's own uid, one id wide; gid follows.
    writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Makes every mount private so that the tmpfs and bind mounts below never propagate back to the
  // host.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    die("making the mounts private");
}

void makeParents(const std::string& path) {
  // Creates each prefix ending before a slash, plus the whole path; "/a/b" makes "/a" and then
  // "/a/b". mkdir errors such as EEXIST are ignored.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/')
      mkdir(path.substr(0, i).c_str(), 0755);
  }
}

void mountTmpfs(const std::string& target, uint64_t bytes) {
  makeParents(target);
  const std::string data = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", target.c_str(), "tmpfs", 0, data.c_str()) != 0)
    die("mount tmpfs on " + target);
}

// Binds a host directory (or file) at the same path inside root.
void bind(const std::string& root, const std::string& hostPath, bool readOnly) {
  // Host paths that do not exist, such as a missing "/lib32", are skipped silently.
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return;
  const std::string target = root + hostPath;
  if (S_ISDIR(st.st_mode)) {
    makeParents(target);
  } else {
    // A bind mount over a file needs an existing file as its mount point, so an empty one is
    // created.
    makeParents(target.substr(0, target.rfind('/')));
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
  if (mount(hostPath.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC,
            nullptr) != 0)
    die("bind " + hostPath);
  if (readOnly) {
    // Flags the outer namespace set must be kept by the remount.
    mount("none", target.c_str(), nullptr,
          MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr);
  }
}

std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  // An empty result means the path could not be resolved, and the caller drops it.
  if (realpath(path.c_str(), resolved) == nullptr) return std::string();
  return resolved;
}

// Directories libFuzzer may write to: positional arguments (corpus
// directories) and the directory parts of the artifact options.
std::vector<std::string> fuzzerDirectories(int argc, char** argv) {
  std::vector<std::string> found;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.empty()) continue;
    if (arg[0] == '-') {
      for (const char* option : {"-artifact_prefix=", "-exact_artifact_path=",
                                 "-merge_control_file="}) {
        const size_t length = strlen(option);
        if (arg.compare(0, length, option) != 0) continue;
        std::string value = arg.substr(length);
        const size_t slash = value.rfind('/');
        // Keeps only the directory part, up to and including the last slash: "out/crash-" gives
        // "out/", while a value with no slash, such as "crash-", gives ".".
        value = slash == std::string::npos ? "." : value.substr(0, slash + 1);
        if (value.empty()) value = "/";
        found.push_back(value);
      }
      continue;
    }
    struct stat st;
    if (stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      found.push_back(arg);
  }
  return found;
}

void describeInto(const std::string& path, const std::string& relative,
                  TreeState* state) {
  struct stat st;
  // lstat, so symlinks are described by their target text and never followed into.
  if (lstat(path.c_str(), &st) != 0) return;
  char mode[16];
  // Permission bits as four octal digits, e.g. "0755"; a difference in mode alone makes two states
  // differ.
  snprintf(mode, sizeof mode, "%04o",
           static_cast<unsigned>(st.st_mode & 07777));
  std::string description;
  if (S_ISDIR(st.st_mode)) {
    description = std::string("dir ") + mode;
  } else if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    description = "link " + std::string(target, length > 0 ? length : 0);
  } else if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    description = std::string("file ") + mode + " " + content.str();
  } else {
    description = std::string("other ") + mode;
  }
  (*state)[relative] = description;
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  // An unreadable directory still has its own entry but contributes no children.
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    describeInto(path + "/" + name, relative + "/" + name, state);
  }
  closedir(dir);
}

void removeTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // Restores write and search permission first; otherwise a directory left at mode 0 could not
    // be emptied or removed.
    chmod(path.c_str(), 0755);
    emptyDirectory(path);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

void enterScratchRoot(int argc, char** argv,
                      const ScratchRootOptions& options) {
  // libFuzzer may call the initializer again in the same process; after one success, later calls
  // return at once.
  static bool entered = false;
  if (entered) return;
  entered = true;

  // The working directory and the resolved fuzzer paths are read before chroot, while they still
  // name host paths.
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) die("getcwd");
  std::vector<std::string> writable = {cwd};
  for (const std::string& dir : fuzzerDirectories(argc, argv)) {
    const std::string resolved = absolutePath(dir);
    if (!resolved.empty()) writable.push_back(resolved);
  }

  enterNamespace();
  const char* base = getenv("TMPDIR");
  std::string root = std::string(base != nullptr && *base ? base : "/tmp") +
                     "/fuzz-root.XXXXXX";
  if (mkdtemp(&root[0]) == nullptr) die("mkdtemp " + root);
  // The root itself is a tmpfs: nothing written below it reaches the host's
  // disk, and it vanishes with the namespace.
  mountTmpfs(root, 64u << 20);
  mountTmpfs(root + "/flash", options.flashBytes);
  mountTmpfs(root + "/ram", options.ramBytes);
  mkdir((root + "/rw").c_str(), 0755);
  // Sticky and world-writable, as a usual "/tmp" is.
  mkdir((root + "/tmp").c_str(), 01777);
  for (const char* system : {"/usr", "/lib", "/lib64", "/lib32", "/bin",
                             "/proc", "/dev/null", "/dev/urandom"}) {
    struct stat st;
    if (lstat(system, &st) != 0) continue;
    // Symlinked system paths are recreated as symlinks inside the root, so their targets resolve
    // among the paths bound here.
    if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      // One byte is held back for the terminator, since readlink writes none.
      const ssize_t length = readlink(system, link, sizeof link - 1);
      if (length > 0) {
        link[length] = '\0';
        if (symlink(link, (root + system).c_str()) != 0) die("symlink");
      }
      continue;
    }
    bind(root, system, true);
  }
  // Bound at the same absolute path, so libFuzzer's paths stay valid after the chroot.
  for (const std::string& dir : writable) bind(root, dir, false);

  if (chroot(root.c_str()) != 0) die("chroot " + root);
  // Works only because the old working directory was bound at its own path inside the root.
  if (chdir(cwd) != 0) die(std::string("chdir ") + cwd);
  // The scratch directory on the host is only a mount point; removing it
  // from outside is the caller's business (scripts/fuzz sets TMPDIR to a
  // directory of its own).
}

void emptyDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  // Names are collected first and removed only after closedir, so the directory is not changed
  // while it is being read.
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) removeTree(path + "/" + name);
}

bool writeWholeFile(const std::string& path, const std::string& content) {
  makeParents(path.substr(0, path.rfind('/')));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Checked after close, so a failure during the final flush also counts.
  return !out.fail();
}

TreeState treeState(const std::string& path) {
  TreeState state;
  describeInto(path, "", &state);
  return state;
}

std::string firstDifference(const TreeState& before, const TreeState& after) {
  // Removals and changes are reported before additions; each side is walked in key order.
  for (const auto& entry : before) {
    auto other = after.find(entry.first);
    if (other == after.end()) return "removed " + entry.first;
    if (other->second != entry.second) return "changed " + entry.first;
  }
  for (const auto& entry : after) {
    if (before.count(entry.first) == 0) return "added " + entry.first;
  }
  return std::string();
}

bool underFlash(const std::string& path) {
  if (path.compare(0, 7, "/flash/") != 0) return false;
  size_t start = 0;
  // Scans every slash-separated component, so "/flash/a/../b" is rejected while "/flash/..x" is
  // accepted.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2)
      return false;
    start = end + 1;
  }
  return true;
}
