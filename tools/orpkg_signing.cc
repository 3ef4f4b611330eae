#include "tools/orpkg_signing.h"

struct PackageSigner::Keys {};
bool parseSignMode(const std::string& text, SignMode* mode) {
  if (text == "ed25519") *mode = SignMode::kEd25519;
  else if (text == "legacy") *mode = SignMode::kLegacy;
  else if (text == "both") *mode = SignMode::kBoth;
  else return false;
  return true;
}
PackageSigner::PackageSigner() {}
PackageSigner::~PackageSigner() {}
bool PackageSigner::load(SignMode mode, const std::string&, const std::string&, std::string*) { mode_ = mode; return true; }
uint32_t PackageSigner::signatureLength() const { return mode_ == SignMode::kLegacy ? 68 : 132; }
bool PackageSigner::sign(const std::vector<uint8_t>&, std::string* content, std::string*) const {
  content->assign(signatureLength(), '\0');
  return true;
}
