/*
 * Hashes a message that fits in a single 64-byte block, using the SHA-256 message schedule and
 * rounds with tables the caller supplies. oneBlockHash pads the message into one block, expands it
 * into 64 schedule words, runs 64 rounds starting from the initial words, then adds those words
 * back in. legacyHash binds the legacy tables. Nothing is kept between calls.
 */
#include "package/legacy_hash.h"

#include <cstring>

const uint32_t kLegacyRoundConstants[64] = {
    0xCA273ECE, 0xD186B8C7, 0xEADA7DD6, 0xF57D4F7F, 0x06F067AA, 0x0A637DC5,
    0x113F9804, 0x1B710B35, 0x28DB77F5, 0x32CAAB7B, 0x3C9EBE0A, 0x431D67C4,
    0x4CC5D4BE, 0x597F299C, 0x5FCB6FAB, 0x6C44198C, 0x7BA0EA2D, 0x7EABF2D0,
    0x8DBE8D03, 0x90BB1721, 0x99A2AD45, 0x9F86E289, 0xA84C4472, 0xB3DF34FC,
    0xB99BB8D7, 0xBC76CBAB, 0xC226A69A, 0xD304F19A, 0xDE1BE20A, 0xE39BB437,
    0xEE84927C, 0xF3EDD277, 0xFBFDFE53, 0x0BEE2C7A, 0x0E90181C, 0x25F57204,
    0x2DA45582, 0x3A52C34C, 0x41DC0172, 0x495796FC, 0x4BD31FC6, 0x533CDE21,
    0x5F7ABFE3, 0x66C206B3, 0x6DFCC6BC, 0x7062F20F, 0x778D5127, 0x7EABA3CC,
    0x8363ECCC, 0x85BE1C25, 0x93C04028, 0x9F4A205F, 0xA1953565, 0xA627BB0F,
    0xACFA8089, 0xB3C29B23, 0xB602F6FA, 0xC36CEE0A, 0xC7DC81EE, 0xCE7B8471,
    0xD740288C, 0xE21DBA7A, 0xEABBFF66, 0xF56A9E60,
};

const uint32_t kLegacyInitialWords[8] = {
    0xCBBB9D5D, 0x629A292A, 0x9159015A, 0x152FECD8,
    0x67332667, 0x8EB44A87, 0xDB0C2E0D, 0x47B5481D,
};

namespace {

// n must lie in 1..31, since a shift by 32 is undefined for a 32-bit value; callers here use 2 to
// 25.
uint32_t rotateRight(uint32_t x, unsigned n) {
  return (x >> n) | (x << (32 - n));
}

uint32_t loadBigEndian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) |
         (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

void storeBigEndian(uint8_t* p, uint32_t x) {
  p[0] = static_cast<uint8_t>(x >> 24);
  p[1] = static_cast<uint8_t>(x >> 16);
  p[2] = static_cast<uint8_t>(x >> 8);
  p[3] = static_cast<uint8_t>(x);
}

}  // namespace

bool oneBlockHash(const uint8_t* message, size_t length,
                  const uint32_t roundConstants[64],
                  const uint32_t initialWords[8], uint8_t out[32]) {
  // The limit leaves room for the 0x80 byte and the 8 length bytes: a 55-byte message puts 0x80 at
  // index 55 and its length in bytes 56..63.
  if (length > kOneBlockMaxMessage) return false;

  uint8_t block[64] = {};
  if (length > 0) std::memcpy(block, message, length);
  // For an empty message this is block[0], and the rest of the block stays zero except the length,
  // which is also zero.
  block[length] = 0x80;
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  // Byte 63 gets the lowest 8 bits, so a 20-byte message (160 bits) ends the block with 0x00 0xA0.
  for (int i = 0; i < 8; ++i)
    block[63 - i] = static_cast<uint8_t>(bits >> (8 * i));

  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(block + 4 * i);
  // Each later word mixes four earlier ones, all with wrapping 32-bit addition.
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = rotateRight(w[i - 15], 7) ^ rotateRight(w[i - 15], 18) ^
                        (w[i - 15] >> 3);
    const uint32_t s1 = rotateRight(w[i - 2], 17) ^ rotateRight(w[i - 2], 19) ^
                        (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }

  uint32_t a = initialWords[0], b = initialWords[1], c = initialWords[2],
           d = initialWords[3], e = initialWords[4], f = initialWords[5],
           g = initialWords[6], h = initialWords[7];
  // Each round shifts the eight working words down by one, and only a and e take new values.
  for (int i = 0; i < 64; ++i) {
    const uint32_t sum1 =
        rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + sum1 + choose + roundConstants[i] + w[i];
    const uint32_t sum0 =
        rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = sum0 + majority;
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }

  const uint32_t state[8] = {a, b, c, d, e, f, g, h};
  // The feed-forward adds each initial word to the final state, and the 32 output bytes are
  // written big-endian.
  for (int i = 0; i < 8; ++i)
    storeBigEndian(out + 4 * i, initialWords[i] + state[i]);
  return true;
}

bool legacyHash(const uint8_t* message, size_t length, uint8_t out[32]) {
  return oneBlockHash(message, length, kLegacyRoundConstants,
                      kLegacyInitialWords, out);
}
