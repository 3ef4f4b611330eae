// "installer --cleanup" after a system upgrade: every ordinary package that
// does not depend on "system" 3.22 or later is uninstalled. "system",
// "zembo", "disk-drivers" and every bundle record stay.
#ifndef MAIN_CLEANUP_RUN_H_
#define MAIN_CLEANUP_RUN_H_

class Manifest;
class Repository;

// Stages the removals in manifest; returns what the scheduled-action pass
// returned.
bool cleanupRun(Repository& repository, Manifest& manifest);

#endif  // MAIN_CLEANUP_RUN_H_
