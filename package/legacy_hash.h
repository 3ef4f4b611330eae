// legacyHash: the one-block hash of the legacy signature scheme. It is the
// SHA-256 compression of a single padded block (message, 0x80, zeros, the bit
// length as a 64-bit big-endian number) with the 64 rounds and message
// schedule of SHA-256, but with its own round constants and initial state
// words. Messages are at most 55 bytes so that they fit one block.
#ifndef PACKAGE_LEGACY_HASH_H_
#define PACKAGE_LEGACY_HASH_H_

#include <cstddef>
#include <cstdint>

constexpr size_t kLegacyHashSize = 32;
constexpr size_t kOneBlockMaxMessage = 55;

// The scheme's tables: the first 32 bits of the fractional parts of the cube
// roots of the 65th to 128th primes (313 to 719), and of the square roots of
// the 9th to 16th primes (23 to 53).
extern const uint32_t kLegacyRoundConstants[64];
extern const uint32_t kLegacyInitialWords[8];

// The compression of one padded block of `message` with the given tables;
// with SHA-256's own tables this is SHA-256. False when length exceeds 55.
bool oneBlockHash(const uint8_t* message, size_t length,
                  const uint32_t roundConstants[64],
                  const uint32_t initialWords[8], uint8_t out[32]);

// oneBlockHash with the legacy tables.
bool legacyHash(const uint8_t* message, size_t length, uint8_t out[32]);

#endif  // PACKAGE_LEGACY_HASH_H_
