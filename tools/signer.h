// Signing primitives for orpkg: Ed25519 signatures (libcrypto) from a 32-byte
// private seed, legacy signatures from a secret scalar, key generation, and
// private key files.
//
// Key file format (text, one private key per file):
//
//   # any number of comment lines, starting with '#'
//   ed25519-private <64 hex digits>     the 32-byte Ed25519 seed
//
// or, for a legacy key,
//
//   legacy-private <64 hex digits>      the secret scalar x, little-endian
//
// Blank lines and comment lines are ignored; exactly one key line must be
// present, and its keyword must match the kind of key asked for. Written
// files carry the public key in a comment and are made readable by the owner
// only.
//
// A legacy secret x is kept normalised: 0 < x < L (L the order of the base
// point) and [x]G has an even v-coordinate, so that the public key's point,
// which verifiers take with an even v, is [x]G itself.
#ifndef TOOLS_SIGNER_H_
#define TOOLS_SIGNER_H_

#include <cstddef>
#include <cstdint>
#include <string>

enum class KeyKind { kEd25519, kLegacy };

// Public key of an Ed25519 seed, standard 32-byte encoding.
bool ed25519PublicKey(const uint8_t seed[32], uint8_t publicKey[32]);
// Ed25519 signature (64 bytes) of message.
bool ed25519Sign(const uint8_t seed[32], const uint8_t* message, size_t length,
                 uint8_t signature[64]);

// Normalises 32 arbitrary bytes (read little-endian) into a legacy secret:
// reduced modulo L, negated when [x]G has an odd v. False when the result
// would be 0.
bool legacySecretFromBytes(const uint8_t raw[32], uint8_t secret[32]);
// u-coordinate of [secret]G, 32 bytes little-endian.
void legacyPublicKeyOf(const uint8_t secret[32], uint8_t publicKey[32]);
// Legacy signature (68 bytes: 20 zero bytes, challenge, response) of a
// 20-byte digest. The nonce comes from the secret and the digest, so the
// same inputs give the same signature. False when secret is not normalised.
bool legacySign(const uint8_t secret[32], const uint8_t digest[20],
                uint8_t signature[68]);

// A fresh random private key of the given kind (normalised for legacy).
bool generateKey(KeyKind kind, uint8_t key[32]);
// Public key for a private key of the given kind.
bool publicKeyOf(KeyKind kind, const uint8_t key[32], uint8_t publicKey[32]);

// Key file text and its parser (see the format above). The parser
// normalises a legacy secret.
std::string keyFileText(KeyKind kind, const uint8_t key[32]);
bool parseKeyFile(const std::string& text, KeyKind kind, uint8_t key[32],
                  std::string* error);
bool readKeyFile(const std::string& path, KeyKind kind, uint8_t key[32],
                 std::string* error);
// Creates or replaces path with mode 0600.
bool writeKeyFile(const std::string& path, KeyKind kind, const uint8_t key[32],
                  std::string* error);

std::string toHex(const uint8_t* bytes, size_t length);
// Exactly 2 * length hex digits into bytes.
bool fromHex(const std::string& hex, uint8_t* bytes, size_t length);

#endif  // TOOLS_SIGNER_H_
