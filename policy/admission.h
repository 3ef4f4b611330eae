// The admission checks: whether a package read from a package file or from
// standard input may go in beside what is installed and onto this device.
#ifndef POLICY_ADMISSION_H_
#define POLICY_ADMISSION_H_

#include "policy/install_flags.h"

class InstalledPackage;
class Repository;

// Compares package (not yet in the repository) with the installed records
// and the device (repository.architecture, repository.device), and returns
// every condition found as outcome bits. Prints
// the message of the first condition whose bit tolerated lacks, and only that
// one; the flagged-state refusal is printed whatever is tolerated. Neither
// the repository nor the package is changed.
AdmissionOutcome checkAdmission(Repository& repository,
                                const InstalledPackage& package,
                                InstallFlags tolerated);

#endif  // POLICY_ADMISSION_H_
