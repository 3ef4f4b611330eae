/*
 * Loads the private keys a sign mode needs and turns a finished package digest into signature part
 * content. load must run first: it sets the mode that both sign() and signatureLength() follow.
 * sign() fills one zeroed buffer, putting the legacy signature at its start and the Ed25519
 * signature at offset kLegacySignatureLength, then keeps a prefix of signatureLength() bytes. The
 * keys sit in a heap block that the destructor overwrites with zeros.
 */
#include "tools/orpkg_signing.h"

#include <cstring>

#include "package/format.h"
#include "tools/signer.h"

// Zero-initialized, so a key the mode does not need stays all zeros.
struct PackageSigner::Keys {
  uint8_t ed25519[32] = {};
  uint8_t legacy[32] = {};
};

bool parseSignMode(const std::string& text, SignMode* mode) {
  if (text == "ed25519") {
    *mode = SignMode::kEd25519;
  } else if (text == "legacy") {
    *mode = SignMode::kLegacy;
  } else if (text == "both") {
    *mode = SignMode::kBoth;
  } else {
    return false;
  }
  return true;
}

PackageSigner::PackageSigner() : keys_(new Keys) {}

PackageSigner::~PackageSigner() {
  // Private key bytes do not outlive the signer.
  volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(keys_.get());
  for (size_t i = 0; i < sizeof(Keys); ++i) bytes[i] = 0;
}

bool PackageSigner::load(SignMode mode, const std::string& ed25519KeyPath,
                         const std::string& legacyKeyPath, std::string* error) {
  mode_ = mode;
  // kBoth falls into both branches, so it needs both key paths and both key files.
  const bool wantEd25519 = mode != SignMode::kLegacy;
  const bool wantLegacy = mode != SignMode::kEd25519;
  std::string why;
  if (wantEd25519) {
    if (ed25519KeyPath.empty()) {
      *error = "--key FILE is needed for an Ed25519 signature";
      return false;
    }
    if (!readKeyFile(ed25519KeyPath, KeyKind::kEd25519, keys_->ed25519, &why)) {
      *error = "cannot use key " + ed25519KeyPath + ": " + why;
      return false;
    }
  }
  if (wantLegacy) {
    if (legacyKeyPath.empty()) {
      *error = "--legacy-key FILE is needed for a legacy signature";
      return false;
    }
    if (!readKeyFile(legacyKeyPath, KeyKind::kLegacy, keys_->legacy, &why)) {
      *error = "cannot use legacy key " + legacyKeyPath + ": " + why;
      return false;
    }
  }
  return true;
}

uint32_t PackageSigner::signatureLength() const {
  return mode_ == SignMode::kLegacy ? kLegacySignatureLength
                                    : kFullSignatureLength;
}

bool PackageSigner::sign(const std::vector<uint8_t>& digest,
                         std::string* content, std::string* error) const {
  // Zeroed, so in kEd25519 mode the legacy slot goes out as zeros.
  uint8_t part[kFullSignatureLength] = {};
  if (mode_ != SignMode::kEd25519) {
    // Requires at least 20 digest bytes, so a SHA-1 or a SHA-256 digest both pass.
    if (digest.size() < 20 || !legacySign(keys_->legacy, digest.data(), part)) {
      *error = "legacy signing failed";
      return false;
    }
  }
  if (mode_ != SignMode::kLegacy) {
    // The installer checks the Ed25519 signature over the first 32 digest
    // bytes, which only a SHA-256 digest fills.
    if (digest.size() < 32 || !ed25519Sign(keys_->ed25519, digest.data(), 32,
                                           part + kLegacySignatureLength)) {
      *error = "Ed25519 signing failed";
      return false;
    }
  }
  // In kLegacy mode only the legacy prefix is kept; the other modes keep the whole buffer.
  content->assign(reinterpret_cast<const char*>(part), signatureLength());
  return true;
}
