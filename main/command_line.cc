/*
 * Walks the arguments once, setting CommandLine fields for options and returning as soon as an
 * argument decides the action. An argument matched by no branch, including "-r", "--level" or
 * "--month" given as the last argument, gives Usage, and running out of arguments gives Run.
 */
#include "main/command_line.h"

#include <cstdio>
#include <cstring>

const char kUsageLine[] = "usage: installer [-q] [-r <root>] [-]";

CommandAction parseCommandLine(int argc, char** argv,
                               CommandLine* commandLine) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Whether the option's value is there; the value is argv[i + 1].
    const bool hasValue = i + 1 < argc;
    if (strcmp(argument, "--cleanup") == 0) {
      commandLine->cleanup = true;
      return CommandAction::Run;
    } else if (strcmp(argument, "-") == 0) {
      commandLine->fromStdin = true;
      return CommandAction::Run;
    } else if (strcmp(argument, "--safe") == 0) {
      commandLine->commitNow = false;
    } else if (strcmp(argument, "-r") == 0 && hasValue) {
      // The value is taken verbatim even if it looks like an option, and i moves past it; a later
      // "-r" replaces it.
      commandLine->root = argv[++i];
    } else if (strcmp(argument, "-q") == 0) {
      commandLine->quiet = true;
    } else if (strcmp(argument, "-down") == 0) {
      commandLine->installFlags |= install_flag::allowDowngrade;
    } else if (strcmp(argument, "--reinstall") == 0) {
      // The notice is printed during parsing, so it appears even if a later argument gives Usage.
      printf("\nResuming upgrade...\n");
      commandLine->installFlags |= install_flag::allowReinstall;
    } else if (strcmp(argument, "--show") == 0) {
      commandLine->show = true;
    } else if (strcmp(argument, "--commit") == 0) {
      return CommandAction::Commit;
    } else if (strcmp(argument, "--cancel") == 0) {
      return CommandAction::Cancel;
    } else if ((strcmp(argument, "--level") == 0 ||
                strcmp(argument, "--month") == 0) &&
               hasValue) {
      ++i;  // accepted for the callers' sake; the value means nothing here
    } else if (strcmp(argument, "-b") == 0 ||
               strcmp(argument, "--force") == 0 ||
               strcmp(argument, "--noupgrade") == 0 ||
               strcmp(argument, "-i") == 0) {
      // accepted and ignored
    } else {
      return CommandAction::Usage;
    }
  }
  return CommandAction::Run;
}
