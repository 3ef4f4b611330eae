/*
 * Runs the installer under strace inside a chrooted device root and reads what strace logs.
 * flashCallLogOptions makes strace log every call that may change a file, and flashCalls turns
 * that log into the calls that touch "/flash". Each call is numbered among all logged calls of its
 * name, so freezeOptions can aim an injected failure and signal at exactly that call in a later
 * run. TracedInstaller forks strace with such options and polls the log and /proc to see a stop or
 * an end. strace_ holds strace's pid until reap sets it to -1; after that, reap, children and kill
 * do nothing.
 */
#include "e2e/power_cut_trace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// execve runs after chroot, so this is the device root's strace, not the host's.
const char kStrace[] = "/usr/bin/strace";
// Device paths, outside "/flash", "/ram" and "/rw".
const char kLogPath[] = "/tmp/power-cut-strace.log";
// Both paths are opened inside the chroot and read from outside through root_.at or
// root_.readFile.
const char kOutputPath[] = "/tmp/power-cut-installer.out";

// Every call that can change a file; "?" lets strace pass over a name this
// architecture lacks.
const char* const kChangingCalls[] = {
    "open",      "openat",          "openat2",   "creat",     "write",
    "pwrite64",  "writev",          "pwritev",   "pwritev2",  "rename",
    "renameat",  "renameat2",       "link",      "linkat",    "symlink",
    "symlinkat", "unlink",          "unlinkat",  "mkdir",     "mkdirat",
    "rmdir",     "truncate",        "ftruncate", "fallocate", "chmod",
    "fchmod",    "fchmodat",        "fsync",     "fdatasync", "sync",
    "syncfs",    "copy_file_range", "sendfile"};

// Calls whose first argument is the descriptor they change.
const std::set<std::string>& descriptorCalls() {
  static const std::set<std::string> calls = {
      "write",     "pwrite64",        "writev",  "pwritev", "pwritev2",
      "ftruncate", "fallocate",       "fchmod",  "fsync",   "fdatasync",
      "syncfs",    "copy_file_range", "sendfile"};
  return calls;
}

bool onFlash(const std::string& path) {
  // The slash in the prefix keeps "/flashx" off the flash, while "/flash" itself counts.
  return path == "/flash" || path.compare(0, 7, "/flash/") == 0;
}

// The quoted strings of strace's argument text, unescaped far enough to
// compare paths.
std::vector<std::string> quotedStrings(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    std::string value;
    // A backslash takes the next character as it is, so `"a\"b"` yields `a"b`. A string with no
    // closing quote still ends at the end of the text.
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value += text[i];
    }
    found.push_back(value);
  }
  return found;
}

// Whether strace's argument text of one call says it changes "/flash".
bool changesFlash(const std::string& name, const std::string& arguments) {
  // sync() writes back every filesystem, so it always counts.
  if (name == "sync") return true;
  if (descriptorCalls().count(name) != 0) {
    // "3</flash/var/pdb/x/version>, ..." (written data may name "/flash"
    // paths too, so only the descriptor counts).
    const size_t open = arguments.find('<');
    const size_t comma = arguments.find(',');
    // The '<' must come before the first comma, so that it belongs to the first argument. For
    // example, "3</flash/x>, ..." gives "/flash/x", while a plain "3" gives false.
    if (open == std::string::npos ||
        (comma != std::string::npos && comma < open))
      return false;
    const size_t close = arguments.find('>', open);
    return close != std::string::npos &&
           onFlash(arguments.substr(open + 1, close - open - 1));
  }
  const std::vector<std::string> strings = quotedStrings(arguments);
  // No quoted path means the call names nothing on "/flash".
  if (strings.empty()) return false;
  if (name == "open" || name == "openat" || name == "openat2" ||
      name == "creat") {
    if (!onFlash(strings[0])) return false;
    // An open of a "/flash" path counts only when its flags could write, create or truncate.
    // Read-only opens are left out.
    return name == "creat" || arguments.find("O_WRONLY") != std::string::npos ||
           arguments.find("O_RDWR") != std::string::npos ||
           arguments.find("O_CREAT") != std::string::npos ||
           arguments.find("O_TRUNC") != std::string::npos;
  }
  // A link's target text may be anything; the link is made at the last
  // path.
  if (name == "symlink" || name == "symlinkat") return onFlash(strings.back());
  // For rename, link and unlink calls, either end counts, so a rename from "/tmp" into "/flash" is
  // included.
  for (const std::string& path : strings) {
    if (onFlash(path)) return true;
  }
  return false;
}

// Process state letter and parent of a process, from /proc.
bool processInfo(pid_t pid, char* state, pid_t* parent) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return false;
  // The command name in parentheses may itself contain spaces or ')', so the last ')' is searched
  // for. The state letter and the parent pid follow it after one space.
  const size_t end = text.rfind(')');
  // Guards against a line that ends at the ')', which would leave no fields to read.
  if (end == std::string::npos || end + 2 >= text.size()) return false;
  std::istringstream fields(text.substr(end + 2));
  long ppid = 0;
  fields >> *state >> ppid;
  *parent = static_cast<pid_t>(ppid);
  return !fields.fail();
}

double now() {
  // The steady clock is not moved by changes to wall-clock time, so the deadlines stay fixed.
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::vector<std::string> flashCallLogOptions() {
  std::string list;
  // Builds "?open,?openat,...", putting a "?" before each name.
  for (const char* call : kChangingCalls)
    list += (list.empty() ? "?" : ",?") + std::string(call);
  // -y prints each descriptor with its path, which changesFlash needs. -s 4096 keeps long paths
  // from being cut short.
  return {"-y", "-s", "4096", "-e", "trace=" + list};
}

std::vector<FlashCall> flashCalls(const std::string& log) {
  std::vector<FlashCall> calls;
  std::map<std::string, size_t> seen;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    // "PID name(arguments) = result"; signals, exits and the second half
    // of an interrupted call ("<... name resumed>") are no new calls.
    size_t start = line.find_first_not_of("0123456789");
    if (start == std::string::npos) continue;
    start = line.find_first_not_of(' ', start);
    // '<' marks "<... resumed>", '-' marks signal lines, and '+' marks exit lines. An interrupted
    // call is therefore counted once, at its first half.
    if (start == std::string::npos || line[start] == '<' ||
        line[start] == '-' || line[start] == '+')
      continue;
    const size_t paren = line.find('(', start);
    if (paren == std::string::npos) continue;
    const std::string name = line.substr(start, paren - start);
    // The count includes calls that do not touch "/flash", so it matches the per-name count given
    // to strace's when=.
    const size_t occurrence = ++seen[name];
    if (changesFlash(name, line.substr(paren + 1)))
      calls.push_back({name, occurrence, line.substr(start)});
  }
  return calls;
}

std::vector<std::string> freezeOptions(const FlashCall& call,
                                       const std::string& signal) {
  // For {"rename", 3} and "STOP", this gives "-e trace=rename -e
  // inject=rename:error=ENOSYS:signal=STOP:when=3".
  return {"-e", "trace=" + call.name, "-e",
          "inject=" + call.name + ":error=ENOSYS:signal=" + signal +
              ":when=" + std::to_string(call.occurrence)};
}

TracedInstaller::TracedInstaller(const DeviceRoot& root,
                                 const std::vector<std::string>& straceOptions,
                                 const std::vector<std::string>& args,
                                 const std::string& inputPath)
    : root_(root) {
  std::vector<std::string> texts = {kStrace, "-f", "-o", kLogPath};
  texts.insert(texts.end(), straceOptions.begin(), straceOptions.end());
  texts.push_back(DeviceRoot::installerPath());
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into texts, which must stay alive until execve.
  for (std::string& text : texts) argv.push_back(&text[0]);
  argv.push_back(nullptr);
  char* envp[] = {nullptr};
  const std::string input = inputPath.empty() ? "/dev/null" : inputPath;
  // The previous log is removed, so waitStoppedOrEnded cannot find an old stop marker in it.
  unlink(root.at(kLogPath).c_str());
  // Stdio buffers are flushed so the child does not inherit and repeat pending output.
  fflush(nullptr);
  strace_ = fork();
  // The parent returns here. If fork fails, strace_ is -1, and every method then behaves as if
  // strace had already ended.
  if (strace_ != 0) return;
  // Status 127 marks any failure before strace starts.
  if (chroot(root.path().c_str()) != 0 || chdir("/") != 0) _exit(127);
  const int in = open(input.c_str(), O_RDONLY);
  const int out = open(kOutputPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  execve(kStrace, argv.data(), envp);
  _exit(127);
}

TracedInstaller::~TracedInstaller() { kill(); }

bool TracedInstaller::reap(bool block) {
  if (strace_ <= 0) return true;
  int waitStatus = 0;
  pid_t done;
  do {
    done = waitpid(strace_, &waitStatus, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  // Only reached with WNOHANG while strace is still running.
  if (done == 0) return false;
  if (done == strace_) {
    if (WIFEXITED(waitStatus)) status_ = WEXITSTATUS(waitStatus);
    // Death by a signal is reported as 128 plus its number, so SIGKILL gives 137.
    if (WIFSIGNALED(waitStatus)) status_ = 128 + WTERMSIG(waitStatus);
  }
  // Any other waitpid failure also counts as ended, leaving status_ unchanged.
  strace_ = -1;
  return true;
}

std::vector<pid_t> TracedInstaller::children() const {
  std::vector<pid_t> found;
  if (strace_ <= 0) return found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (struct dirent* entry = readdir(proc)) {
    // Names that are not numbers in /proc parse as 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(atol(entry->d_name));
    char state = 0;
    pid_t parent = 0;
    if (pid > 0 && processInfo(pid, &state, &parent) && parent == strace_)
      found.push_back(pid);
  }
  closedir(proc);
  return found;
}

TracedInstaller::State TracedInstaller::waitStoppedOrEnded(int seconds) {
  const double deadline = now() + seconds;
  const std::string marker = "--- stopped by SIGSTOP ---";
  while (now() < deadline) {
    if (reap(false)) return State::kEnded;
    // The log is reopened on each poll so that newly written lines are seen.
    std::ifstream in(root_.at(kLogPath));
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(marker) == std::string::npos) continue;
      // strace prints that line when the stop has happened; the kernel's
      // word is asked too, so that no transient ptrace stop is taken for
      // it.
      char state = 0;
      pid_t parent = 0;
      // The line starts with the pid of the stopped tracee.
      const pid_t pid = static_cast<pid_t>(atol(line.c_str()));
      if (processInfo(pid, &state, &parent) && (state == 't' || state == 'T'))
        return State::kStopped;
    }
    // The log and /proc are checked again every 2 ms until the deadline.
    usleep(2000);
  }
  return State::kTimedOut;
}

TracedInstaller::State TracedInstaller::waitEnded(int seconds) {
  const double deadline = now() + seconds;
  while (now() < deadline) {
    if (reap(false)) return State::kEnded;
    usleep(2000);
  }
  return State::kTimedOut;
}

void TracedInstaller::kill() {
  if (strace_ <= 0) return;
  // The traced installer first: strace gone, a tracee in a ptrace stop
  // would run on and change the flash.
  for (pid_t child : children()) ::kill(child, SIGKILL);
  // strace is given up to five seconds to exit after its tracees die.
  if (waitEnded(5) == State::kEnded) return;
  // The children are killed again, since new ones may have been forked meanwhile. Then strace
  // itself is killed and reaped with a blocking wait.
  for (pid_t child : children()) ::kill(child, SIGKILL);
  ::kill(strace_, SIGKILL);
  reap(true);
}

std::string TracedInstaller::output() const {
  return root_.readFile(kOutputPath);
}

std::string TracedInstaller::log() const { return root_.readFile(kLogPath); }
