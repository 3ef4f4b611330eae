// The check behind "orpkg verify", callable from the tests: one verdict line
// per package, and whether every package in the file would be accepted.
#ifndef TOOLS_ORPKG_VERIFY_H_
#define TOOLS_ORPKG_VERIFY_H_

#include <cstdint>
#include <ostream>
#include <string>

struct VerifyOptions {
  VerifyOptions();  // the installer's built-in public keys

  // Judge as a device holding the secure marker: legacy signatures alone
  // never suffice.
  bool secure = false;
  uint8_t signingKey[32];
  uint8_t legacyKey[32];
  bool keysOverridden = false;
};

// Prints the file's verdicts to out. True when every package is accepted and
// the file is laid out as the installer expects.
bool verifyPackageFile(const std::string& path, const VerifyOptions& options,
                       std::ostream& out);

#endif  // TOOLS_ORPKG_VERIFY_H_
