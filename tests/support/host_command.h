// Runs a program of the host (a file-system tool such as mkfs or a checker)
// and collects what it printed.
#ifndef TESTS_SUPPORT_HOST_COMMAND_H_
#define TESTS_SUPPORT_HOST_COMMAND_H_

#include <string>
#include <vector>

struct CommandResult {
  int status = -1;     // exit status, 128 + signal number, or -1 (not run)
  std::string output;  // standard output and standard error, interleaved
};

// Runs argv (argv[0] a full path) with standard input from /dev/null.
CommandResult runCommand(const std::vector<std::string>& argv);

// The full path of a program in the usual system directories, or empty.
std::string findProgram(const std::string& name);

#endif  // TESTS_SUPPORT_HOST_COMMAND_H_
