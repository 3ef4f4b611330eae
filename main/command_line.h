// The installer's command line: the option loop and the state it fills. The
// loop decides which of the process's one-shot actions comes next; choosing
// among the flows that need the repository is left to the entry point.
#ifndef MAIN_COMMAND_LINE_H_
#define MAIN_COMMAND_LINE_H_

#include <string>

#include "policy/install_flags.h"

struct CommandLine {
  bool cleanup = false;    // "--cleanup"
  bool fromStdin = false;  // "-"
  bool quiet = false;      // "-q"
  bool show = false;       // "--show"
  bool commitNow = true;   // "--safe" clears it: save the Manifest instead
  std::string root;        // "-r <root>", verbatim
  InstallFlags installFlags = 0;  // "-down", "--reinstall"
};

enum class CommandAction {
  Usage,   // an unknown argument, or an option without its value
  Commit,  // "--commit": commit the saved Manifest now
  Cancel,  // "--cancel": abandon the saved Manifest now
  Run,     // go on with one of the repository flows
};

extern const char kUsageLine[];  // "usage: installer [-q] [-r <root>] [-]"

// Examines argv[1..argc-1] left to right into *commandLine. Stops after
// "--cleanup" or "-" (later arguments are never looked at) and at the first
// argument that ends the process. "--reinstall" prints its notice when it is
// reached, before any later argument is examined.
CommandAction parseCommandLine(int argc, char** argv, CommandLine* commandLine);

#endif  // MAIN_COMMAND_LINE_H_
