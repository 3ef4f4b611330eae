// One bit set in two roles: the admission checks return the conditions they
// found (AdmissionOutcome), and the runs pass the conditions they tolerate
// (InstallFlags). The bit values are shared so the two compare directly.
#ifndef POLICY_INSTALL_FLAGS_H_
#define POLICY_INSTALL_FLAGS_H_

#include <cstdint>

using InstallFlags = uint32_t;
using AdmissionOutcome = uint32_t;

namespace install_flag {
constexpr InstallFlags allowUpgrade = 1;
constexpr InstallFlags allowDowngrade = 2;
constexpr InstallFlags allowUnmet = 8;
constexpr InstallFlags allowConflict = 16;
constexpr InstallFlags allowReinstall = 32;
}  // namespace install_flag

namespace outcome {
constexpr AdmissionOutcome Upgrade = 1;
constexpr AdmissionOutcome Downgrade = 2;
constexpr AdmissionOutcome Unmet = 8;
constexpr AdmissionOutcome Conflict = 16;
constexpr AdmissionOutcome SameVersion = 32;
}  // namespace outcome

#endif  // POLICY_INSTALL_FLAGS_H_
