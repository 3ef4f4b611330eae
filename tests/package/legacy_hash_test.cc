#include "package/legacy_hash.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/signer.h"

namespace {

std::vector<uint32_t> firstPrimes(size_t count) {
  std::vector<uint32_t> primes;
  for (uint32_t n = 2; primes.size() < count; ++n) {
    bool prime = true;
    for (uint32_t p : primes) {
      if (p * p > n) break;
      if (n % p == 0) {
        prime = false;
        break;
      }
    }
    if (prime) primes.push_back(n);
  }
  return primes;
}

// An unsigned 128-bit number in 32-bit limbs, least significant first: the
// 32-bit targets have no 128-bit integer type.
using Wide = std::array<uint32_t, 4>;

// a * b modulo 2^128.
Wide times(const Wide& a, uint64_t b) {
  Wide product{};
  for (int j = 0; j < 2; ++j) {
    const uint64_t limb = static_cast<uint32_t>(b >> (32 * j));
    uint64_t carry = 0;
    for (int i = 0; i + j < 4; ++i) {
      const uint64_t sum = a[i] * limb + product[i + j] + carry;
      product[i + j] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
  }
  return product;
}

bool notAbove(const Wide& a, const Wide& b) {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return true;
}

// First 32 bits of the fractional part of the square or cube root of p:
// floor(root(p * 2^(32 * degree), degree)), by bisection, exactly.
uint32_t fractionBits(uint32_t p, int degree) {
  Wide radicand{};
  radicand[degree] = p;
  uint64_t low = 0, high = uint64_t{1} << 40;
  while (high - low > 1) {
    const uint64_t mid = (low + high) / 2;
    Wide power{1, 0, 0, 0};
    for (int i = 0; i < degree; ++i) power = times(power, mid);
    if (notAbove(power, radicand))
      low = mid;
    else
      high = mid;
  }
  return static_cast<uint32_t>(low);
}

std::string hashHex(const std::string& message) {
  uint8_t out[32];
  EXPECT_TRUE(legacyHash(reinterpret_cast<const uint8_t*>(message.data()),
                         message.size(), out));
  return toHex(out, 32);
}

TEST(LegacyHashTest, TablesAreTheRootsOfTheirPrimes) {
  const std::vector<uint32_t> primes = firstPrimes(128);
  ASSERT_EQ(313u, primes[64]);
  ASSERT_EQ(719u, primes[127]);
  // The same derivation gives SHA-256's own first constants.
  ASSERT_EQ(0x428A2F98u, fractionBits(primes[0], 3));
  ASSERT_EQ(0x6A09E667u, fractionBits(primes[0], 2));
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(fractionBits(primes[64 + i], 3), kLegacyRoundConstants[i])
        << "round constant " << i;
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(fractionBits(primes[8 + i], 2), kLegacyInitialWords[i])
        << "initial word " << i;
  EXPECT_EQ(0xCA273ECEu, kLegacyRoundConstants[0]);
  EXPECT_EQ(0xCBBB9D5Du, kLegacyInitialWords[0]);
}

TEST(LegacyHashTest, KnownAnswers) {
  EXPECT_EQ("ec0cec8ad96a3aba52020959bd7afe724437d269ba3e1293d77c13b504cd683e",
            hashHex(""));
  EXPECT_EQ("fa5be572a793fafcf626456a95532f89f7690f75afcfa8f33b2cfd6600526437",
            hashHex("abc"));
}

// With SHA-256's tables the compression is SHA-256 itself, for every message
// length that fits one block; this pins padding, length field, schedule,
// rounds and output order.
TEST(LegacyHashTest, WithSha256TablesEqualsSha256) {
  uint32_t k[64], h[8];
  const std::vector<uint32_t> primes = firstPrimes(64);
  for (int i = 0; i < 64; ++i) k[i] = fractionBits(primes[i], 3);
  for (int i = 0; i < 8; ++i) h[i] = fractionBits(primes[i], 2);

  for (size_t length = 0; length <= kOneBlockMaxMessage; ++length) {
    std::vector<uint8_t> message(length);
    for (size_t i = 0; i < length; ++i)
      message[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
    uint8_t ours[32], reference[32];
    ASSERT_TRUE(oneBlockHash(message.data(), length, k, h, ours));
    SHA256(message.data(), length, reference);
    EXPECT_EQ(toHex(reference, 32), toHex(ours, 32)) << "length " << length;
  }
}

TEST(LegacyHashTest, RefusesMessagesLongerThanOneBlock) {
  const uint8_t message[64] = {};
  uint8_t out[32];
  EXPECT_TRUE(legacyHash(message, 55, out));
  EXPECT_FALSE(legacyHash(message, 56, out));
  EXPECT_FALSE(legacyHash(message, 64, out));
}

}  // namespace
