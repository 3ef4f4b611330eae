// What the installer does before anything else at every start: finish a
// commit that a power cut or a kill interrupted after its commit point, and
// delete the staged files that nothing will ever commit (those of a run that
// died before its commit point, or of a "--safe" run whose MANIFEST went
// with the RAM disk at a reboot).
#ifndef STAGING_RECOVERY_H_
#define STAGING_RECOVERY_H_

#include <string>

#include "staging/file_status.h"

// Carries out a complete commit record left in "/flash/.staging", then
// removes every staged file that the saved MANIFEST at savedManifestPath
// does not name, and the staging directories left empty. With nothing
// pending this costs one failed opendir. Returns the copies that failed
// while the record was carried out, for the caller to report.
CallFailures recoverStaging(const std::string& savedManifestPath);

#endif  // STAGING_RECOVERY_H_
