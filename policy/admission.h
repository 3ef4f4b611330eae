// The admission checks: whether a package read from a package file or from
// standard input may go in beside what is installed and onto this device.
// Also home of the device's flagged state, which the platform reports once at
// start-up and which only ever narrows what may be installed.
#ifndef POLICY_ADMISSION_H_
#define POLICY_ADMISSION_H_

#include "policy/install_flags.h"

class InstalledPackage;
class Repository;

// Compares package (not yet in the repository) with the installed records
// and the device, and returns every condition found as outcome bits. Prints
// the message of the first condition whose bit tolerated lacks, and only that
// one; the flagged-state refusal is printed whatever is tolerated. Neither
// the repository nor the package is changed.
AdmissionOutcome checkAdmission(Repository& repository,
                                const InstalledPackage& package,
                                InstallFlags tolerated);

// Reads the device mode from the platform and keeps its flagged-state bit.
// Runs by itself during program initialisation (a static initialiser in
// admission.cc; that object also defines checkAdmission and flaggedState, so
// every program that can consult the flagged state links it in). Tests call
// it again after kx::ORVMode::setFlaggedForTesting.
void loadDeviceMode();

// Whether the router is in the flagged state, as last loaded.
bool flaggedState();

#endif  // POLICY_ADMISSION_H_
