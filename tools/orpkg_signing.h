// How orpkg signs a package: which signatures go into the signature part and
// with which private keys. The part is 68 bytes for a legacy signature alone
// and 132 bytes otherwise: the legacy signature (zeros when there is none)
// followed by the Ed25519 signature.
#ifndef TOOLS_ORPKG_SIGNING_H_
#define TOOLS_ORPKG_SIGNING_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class SignMode { kEd25519, kLegacy, kBoth };

// "ed25519", "legacy" or "both".
bool parseSignMode(const std::string& text, SignMode* mode);

class PackageSigner {
 public:
  PackageSigner();
  ~PackageSigner();
  PackageSigner(const PackageSigner&) = delete;
  PackageSigner& operator=(const PackageSigner&) = delete;

  // Reads the key files the mode needs; an Ed25519 key for kEd25519 and
  // kBoth, a legacy key for kLegacy and kBoth. One line in *error on failure.
  bool load(SignMode mode, const std::string& ed25519KeyPath,
            const std::string& legacyKeyPath, std::string* error);

  uint32_t signatureLength() const;

  // The signature part content for a finished package digest (20 bytes
  // SHA-1 or 32 bytes SHA-256). Deterministic: the same digest and keys give
  // the same bytes.
  bool sign(const std::vector<uint8_t>& digest, std::string* content,
            std::string* error) const;

 private:
  struct Keys;
  SignMode mode_ = SignMode::kEd25519;
  std::unique_ptr<Keys> keys_;
};

#endif  // TOOLS_ORPKG_SIGNING_H_
