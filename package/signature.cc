#include "package/signature.h"

#include <sys/stat.h>

#include "package/eddsa.h"
#include "package/legacy_signature.h"
#include "package/package_reader.h"
#include "package/signing_keys.h"
#include "repo/package.h"
#include "staging/device_paths.h"

namespace {

// Version codes up to which legacy signatures were still shipped, per
// release line; bounds included.
constexpr uint32_t kLegacyUpTo = 0x062E6608;        // 6.46.8
constexpr uint32_t kLegacySecondFrom = 0x062F0000;  // first 6.47 code
constexpr uint32_t kLegacySecondUpTo = 0x06306600;  // 6.48
constexpr uint32_t kLegacyThirdFrom = 0x07000000;   // first 7.0 code
constexpr uint32_t kLegacyThirdUpTo = 0x07016203;   // 7.1beta3

}  // namespace

bool secureMarkerPresent() {
  struct stat st;
  return stat(kSecureMarkerPath, &st) == 0;
}

bool legacyVersionAllowed(const Package& package) {
  if (package.name == "branding") return true;
  const uint32_t v = package.version;
  return v <= kLegacyUpTo ||
         (v >= kLegacySecondFrom && v <= kLegacySecondUpTo) ||
         (v >= kLegacyThirdFrom && v <= kLegacyThirdUpTo);
}

bool legacyAllowed(const Package& package) {
  return !secureMarkerPresent() && legacyVersionAllowed(package);
}

bool verifySignature(PackageReader& reader, const Package& package) {
  // Without digesting there is nothing the signature could cover.
  if (!reader.digestEnabled()) return false;

  // The digest covers everything from this package's header part through
  // the signature part's header; the signature bytes themselves are not
  // part of it.
  const bool sha256 = reader.digestIsSha256();
  reader.finishDigest();
  const uint8_t* digest = reader.digest();

  const uint32_t wanted = signatureLength(reader.partRemaining());
  if (wanted == 0) return false;
  uint8_t signature[kFullSignatureLength];
  const std::streamsize got =
      reader.readUndigested(reinterpret_cast<char*>(signature), wanted);
  if (got != static_cast<std::streamsize>(wanted)) return false;

  // A SHA-1 digest fills only 20 of the 32 message bytes an Ed25519
  // signature is checked over; the other 12 are whatever the digest area
  // held. A signature over such a message proves nothing about the package,
  // so it is not tried and only the legacy signature can admit the package.
  if (wanted == kFullSignatureLength && sha256) {
    const asn1::blob key{signingPublicKey.bytes, signingPublicKey.bytes + 32};
    const asn1::blob message{digest, digest + 32};
    const asn1::blob ed25519{signature + kLegacySignatureLength,
                             signature + kFullSignatureLength};
    if (eddsa::verify(key, message, ed25519) != 0) return true;
  }

  return legacySignatureValid(legacyPublicKey.bytes, digest, signature) &&
         legacyAllowed(package);
}
