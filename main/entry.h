// The installer's entry point: prepares the process (root, working
// directory, architecture, repository), runs exactly one flow and returns the
// process exit status.
#ifndef MAIN_ENTRY_H_
#define MAIN_ENTRY_H_

int installerMain(int argc, char** argv);

#endif  // MAIN_ENTRY_H_
