/*
 * Defines runBundle, runVerify and runKeygen as functions that ignore their arguments and streams
 * and return 1.
 */
#include "tools/orpkg_commands.h"
int runBundle(const CommandArgs&, std::ostream&, std::ostream&) { return 1; }
int runVerify(const CommandArgs&, std::ostream&, std::ostream&) { return 1; }
int runKeygen(const CommandArgs&, std::ostream&, std::ostream&) { return 1; }
