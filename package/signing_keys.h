// The public keys packages are verified against. They are fixed when the
// installer is built (see the build settings for the signing keys); the
// defaults are development keys whose private halves are test material.
#ifndef PACKAGE_SIGNING_KEYS_H_
#define PACKAGE_SIGNING_KEYS_H_

#include <cstdint>

struct PublicKey {
  uint8_t bytes[32];
};

// Ed25519 public key, standard 32-byte encoding.
extern const PublicKey signingPublicKey;
// Legacy key: u-coordinate of a Curve25519 point, 32 bytes little-endian.
extern const PublicKey legacyPublicKey;

#endif  // PACKAGE_SIGNING_KEYS_H_
