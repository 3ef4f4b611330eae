/*
 * Runs a host program in a forked child whose standard input is /dev/null and whose standard
 * output and error both feed one pipe, then reads that pipe until it closes and turns the wait
 * status into one number. findProgram searches a fixed list of system directories for an
 * executable regular file.
 */
#include "support/host_command.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  if (argv.empty()) return result;
  // execv needs mutable char pointers, so the arguments are copied, and the copies stay alive
  // until the exec.
  std::vector<std::string> texts = argv;
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(&text[0]);
  pointers.push_back(nullptr);
  int out[2];
  // O_CLOEXEC keeps the pipe ends out of the program; dup2 clears that flag on descriptors 1 and
  // 2, so only those copies survive the exec.
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  // Pending stdio output is flushed so the child does not inherit the buffers and write them a
  // second time.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execv(pointers[0], pointers.data());
    // Reached only when execv fails: status 127 with no output.
    _exit(127);
  }
  // The parent closes its write end so the read loop sees end of file once the child's copies
  // close.
  close(out[1]);
  if (child < 0) {
    close(out[0]);
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(out[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    // Any failure other than EINTR returns with status still -1.
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // For example, a child killed by signal 9 reports 137.
  if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

std::string findProgram(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & 0111) != 0)
      return path;
  }
  return std::string();
}
