// The orpkg commands. Each takes the arguments after its own name, prints
// its results to out and any failure as one line to err, and returns the
// process exit status: 0 success, 1 failure, 2 bad usage.
#ifndef TOOLS_ORPKG_COMMANDS_H_
#define TOOLS_ORPKG_COMMANDS_H_

#include <ostream>
#include <string>
#include <vector>

using CommandArgs = std::vector<std::string>;

int runBuild(const CommandArgs& args, std::ostream& out, std::ostream& err);
int runBundle(const CommandArgs& args, std::ostream& out, std::ostream& err);
int runInspect(const CommandArgs& args, std::ostream& out, std::ostream& err);
int runVerify(const CommandArgs& args, std::ostream& out, std::ostream& err);
int runKeygen(const CommandArgs& args, std::ostream& out, std::ostream& err);

// Dispatches "orpkg COMMAND ARGS..." (args without the program name).
int runOrpkg(const CommandArgs& args, std::ostream& out, std::ostream& err);

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

#endif  // TOOLS_ORPKG_COMMANDS_H_
