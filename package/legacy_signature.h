// The legacy signature scheme, checked with the program's own Curve25519
// arithmetic (Montgomery form v^2 = u^3 + 486662 u^2 + u, base point G with
// u = 9). A signature is 68 bytes: 20 bytes not interpreted, a 16-byte
// challenge e, and a 32-byte little-endian response s. For a 20-byte digest:
//
//   k = legacyHash(digest) with bytes 8..23 XORed with e, then clamped;
//   R = u([s]P + [k]G), P the public key's point;
//   the signature holds when legacyHash(R) begins with e.
//
// P and G are both taken with an even v-coordinate. The policy deciding
// whether a legacy signature is enough for a package lives with the caller.
#ifndef PACKAGE_LEGACY_SIGNATURE_H_
#define PACKAGE_LEGACY_SIGNATURE_H_

#include <cstddef>
#include <cstdint>

constexpr size_t kLegacyDigestSize = 20;
constexpr size_t kLegacyChallengeOffset = 20;
constexpr size_t kLegacyChallengeSize = 16;
constexpr size_t kLegacyResponseOffset = 36;

// k from the digest and the challenge: the hash of the digest with bytes 8 to
// 23 XORed with the challenge, low three bits cleared, bit 255 cleared and
// bit 254 set.
void legacyChallengeScalar(const uint8_t digest[20],
                           const uint8_t challenge[16], uint8_t k[32]);

// u([s]P + [k]G) as 32 fully reduced little-endian bytes (0 for the point at
// infinity), over all 256 bits of both scalars, with P the point of even v
// whose u-coordinate is publicKey. False when publicKey names no usable
// point: not on the curve, u = 0, or P = +-G.
bool legacyCombine(const uint8_t publicKey[32], const uint8_t s[32],
                   const uint8_t k[32], uint8_t out[32]);

// u([scalar]Q) for the point(s) Q with u-coordinate u, over all 256 bits of
// the scalar (no clamping). With a clamped scalar this is X25519.
void montgomeryLadder(const uint8_t scalar[32], const uint8_t u[32],
                      uint8_t out[32]);

// The cryptographic check alone, without the legacy policy.
bool legacySignatureValid(const uint8_t publicKey[32], const uint8_t digest[20],
                          const uint8_t signature[68]);

#endif  // PACKAGE_LEGACY_SIGNATURE_H_
