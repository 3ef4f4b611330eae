/*
 * Turns the two build-time hex key strings into 32-byte public keys, refusing at compile time any
 * string that is not exactly 64 hex digits.
 */
#include "package/signing_keys.h"

#include <cstddef>

namespace {

constexpr int hexValue(char c) {
  return (c >= '0' && c <= '9')   ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}

template <size_t N>
constexpr bool isKeyHex(const char (&hex)[N]) {
  // N counts the terminating NUL, so 64 digits give N of 65.
  if (N != 65) return false;
  for (size_t i = 0; i < 64; ++i)
    if (hexValue(hex[i]) < 0) return false;
  return true;
}

template <size_t N>
constexpr PublicKey keyFromHex(const char (&hex)[N]) {
  PublicKey key{};
  // Two digits per byte, high digit first: "1f" gives 1*16+15 = 31.
  for (size_t i = 0; i < 32 && 2 * i + 1 < N; ++i)
    key.bytes[i] = static_cast<uint8_t>(hexValue(hex[2 * i]) * 16 +
                                        hexValue(hex[2 * i + 1]));
  return key;
}

static_assert(isKeyHex(INSTALLER_SIGNING_PUBLIC_KEY),
              "the Ed25519 signing key must be 64 hex digits");
static_assert(isKeyHex(INSTALLER_LEGACY_PUBLIC_KEY),
              "the legacy signing key must be 64 hex digits");

}  // namespace

const PublicKey signingPublicKey = keyFromHex(INSTALLER_SIGNING_PUBLIC_KEY);
const PublicKey legacyPublicKey = keyFromHex(INSTALLER_LEGACY_PUBLIC_KEY);
