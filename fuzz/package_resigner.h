// Re-signs arbitrary package bytes with the development keys, so that a fuzz
// target reaches the code behind the signature check (repository entry,
// scheduled actions, the commit) with inputs the fuzzer made up, while the
// library under test keeps its real signature check: no switch in the
// installer accepts a bad signature.
//
// The bytes are walked once as the installer walks them: every byte from the
// file header on passes through a PackageReader with digesting on, so the
// digest at each signature part is the one the installer will compute. There
// the signature is replaced by a valid one over that digest (Ed25519 when the
// part holds both signatures and the digest is SHA-256, else the legacy one).
// Signature bytes are not digested, so patching them changes no later digest.
#ifndef FUZZ_PACKAGE_RESIGNER_H_
#define FUZZ_PACKAGE_RESIGNER_H_

#include <cstdint>
#include <string>

class PackageResigner {
 public:
  // Reads the development key files; exits the process when they cannot be
  // read (call before entering the scratch root).
  PackageResigner();

  // Patches every signature part of bytes in place.
  void resign(std::string* bytes) const;

 private:
  uint8_t ed25519Seed_[32];
  uint8_t legacySecret_[32];
};

#endif  // FUZZ_PACKAGE_RESIGNER_H_
