/*
 * Checks the field arithmetic modulo p = 2^255 - 19 and the Montgomery ladder built on it.
 * Reference mirrors each operation with OpenSSL BIGNUM and owns every number it hands out until it
 * is destroyed, so calls can be chained freely. hexOf writes a FieldElement through feToBytes, and
 * fromHex reads one through feFromBytes, so both directions of the code under test meet the
 * reference in the same little-endian hex. Fixed cases pin the reduction edges, seeded random
 * rounds compare every operation, and published X25519 vectors and libcrypto's X25519 check the
 * ladder.
 */
#include "package/field25519.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "package/legacy_signature.h"
#include "tools/signer.h"

namespace {

// Reference arithmetic modulo p with OpenSSL's BIGNUM.
class Reference {
 public:
  Reference() : ctx_(BN_CTX_new()), p_(BN_new()) {
    // Sets bit 255 and subtracts 19, giving p.
    BN_set_bit(p_, 255);
    BN_sub_word(p_, 19);
  }
  ~Reference() {
    // Every value handed out by make is freed here, so no pointer returned by this object may
    // outlive it.
    for (BIGNUM* n : owned_) BN_free(n);
    BN_free(p_);
    BN_CTX_free(ctx_);
  }

  BIGNUM* make() {
    owned_.push_back(BN_new());
    return owned_.back();
  }
  // The value feFromBytes reads: the low 255 bits, reduced.
  BIGNUM* fromBytes(const uint8_t bytes[32]) {
    uint8_t masked[32];
    std::memcpy(masked, bytes, 32);
    // Clears bit 255, the top bit of the last little-endian byte, because feFromBytes ignores it.
    // For example, all 0xFF bytes are read as 2^255 - 1, which reduces to 18.
    masked[31] &= 0x7F;
    BIGNUM* n = BN_lebin2bn(masked, 32, make());
    // BN_nnmod leaves a value in [0, p), matching the fully reduced output of feToBytes.
    BN_nnmod(n, n, p_, ctx_);
    return n;
  }
  std::string hex(const BIGNUM* n) {
    uint8_t bytes[32];
    // Pads to 32 little-endian bytes, the same layout feToBytes writes, so the hex strings compare
    // directly.
    BN_bn2lebinpad(n, bytes, 32);
    return toHex(bytes, 32);
  }
  BIGNUM* add(const BIGNUM* a, const BIGNUM* b) {
    BIGNUM* r = make();
    BN_mod_add(r, a, b, p_, ctx_);
    return r;
  }
  BIGNUM* sub(const BIGNUM* a, const BIGNUM* b) {
    BIGNUM* r = make();
    BN_mod_sub(r, a, b, p_, ctx_);
    return r;
  }
  BIGNUM* mul(const BIGNUM* a, const BIGNUM* b) {
    BIGNUM* r = make();
    BN_mod_mul(r, a, b, p_, ctx_);
    return r;
  }
  // Wraps a small constant, used to mirror feMulSmall.
  BIGNUM* word(unsigned long w) {
    BIGNUM* r = make();
    BN_set_word(r, w);
    return r;
  }
  BIGNUM* inverse(const BIGNUM* a) {
    BIGNUM* r = make();
    // An inverse exists only for nonzero values; the caller skips zero.
    BN_mod_inverse(r, a, p_, ctx_);
    return r;
  }

 private:
  BN_CTX* ctx_;
  BIGNUM* p_;
  std::vector<BIGNUM*> owned_;
};

std::string hexOf(const FieldElement& a) {
  uint8_t bytes[32];
  feToBytes(bytes, a);
  return toHex(bytes, 32);
}

FieldElement fromHex(const std::string& hex) {
  uint8_t bytes[32];
  // The global byte decoder is named explicitly because this function shadows it.
  EXPECT_TRUE(::fromHex(hex, bytes, 32)) << hex;
  return feFromBytes(bytes);
}

void randomBytes(std::mt19937* rng, uint8_t out[32]) {
  // Keeps the low 8 bits of each 32-bit draw.
  for (int i = 0; i < 32; ++i) out[i] = static_cast<uint8_t>((*rng)());
}

// p as 32 little-endian bytes in hex.
const char kP[] =
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";

TEST(Field25519Test, BytesAreFullyReducedOnOutput) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       "0000000000000000000000000000000000000000000000000000000000000000"},
      {"0900000000000000000000000000000000000000000000000000000000000000",
       "0900000000000000000000000000000000000000000000000000000000000000"},
      // p - 1 stays; p and p + 1 wrap to 0 and 1; 2^255 - 1 is p + 18.
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {kP, "0000000000000000000000000000000000000000000000000000000000000000"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "0100000000000000000000000000000000000000000000000000000000000000"},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       "1200000000000000000000000000000000000000000000000000000000000000"},
      // The top bit is not part of the value.
      {"0500000000000000000000000000000000000000000000000000000000000080",
       "0500000000000000000000000000000000000000000000000000000000000000"},
      {"0000000000000000000000000000000000000000000000000000000000000040",
       "0000000000000000000000000000000000000000000000000000000000000040"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, hexOf(fromHex(c.in))) << c.in;
}

TEST(Field25519Test, NegativeAndOversizedLimbsReduce) {
  // 0 - 1 has limb 0 negative; 0 - (p - 1) is 1 with every limb negative.
  const FieldElement one = feOne();
  const FieldElement pMinus1 = fromHex(
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // 0 - 1 has to come out as p - 1 once written back.
  EXPECT_EQ(hexOf(pMinus1), hexOf(feSub(feZero(), one)));
  EXPECT_EQ(hexOf(one), hexOf(feSub(feZero(), pMinus1)));
  // (p - 1) + (p - 1) has limbs over their widths: 2p - 2 = p - 2.
  EXPECT_EQ("ebffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
            hexOf(feAdd(pMinus1, pMinus1)));
}

TEST(Field25519Test, AtLeastModulusOnCanonicalLimbs) {
  struct Case {
    const char* value;  // below 2^255, so limbs are canonical as read
    bool atLeast;
  } cases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000000",
       false},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       false},
      {kP, true},
      {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
       true},
      {"edfffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe7f",
       false},
  };
  // feIsAtLeastModulus decides only on limbs as read, so values of p or above, up to 2^255 - 1,
  // report true.
  for (const Case& c : cases)
    EXPECT_EQ(c.atLeast, feIsAtLeastModulus(fromHex(c.value))) << c.value;
}

// Every operation against BIGNUM on random values, including values just
// below 2^255 and results of sums and differences fed into products, which
// exercise the limb bounds.
TEST(Field25519Test, ArithmeticMatchesReference) {
  Reference ref;
  std::mt19937 rng(25519);
  for (int round = 0; round < 300; ++round) {
    uint8_t a[32], b[32];
    randomBytes(&rng, a);
    randomBytes(&rng, b);
    // Every tenth round forces a to the largest readable value 2^255 - 1, and the next round does
    // the same for b.
    if (round % 10 == 0) std::memset(a, 0xFF, 32);  // 2^255 - 1
    if (round % 10 == 1) std::memset(b, 0xFF, 32);
    const FieldElement fa = feFromBytes(a), fb = feFromBytes(b);
    BIGNUM* ra = ref.fromBytes(a);
    BIGNUM* rb = ref.fromBytes(b);

    // Reading and writing alone must already match the reference reduction.
    EXPECT_EQ(ref.hex(ra), hexOf(fa));
    EXPECT_EQ(ref.hex(ref.add(ra, rb)), hexOf(feAdd(fa, fb)));
    EXPECT_EQ(ref.hex(ref.sub(ra, rb)), hexOf(feSub(fa, fb)));
    EXPECT_EQ(ref.hex(ref.mul(ra, rb)), hexOf(feMul(fa, fb)));
    EXPECT_EQ(ref.hex(ref.mul(ra, ra)), hexOf(feSquare(fa)));
    // feMulSmall must agree with a full modular product by the same constant.
    EXPECT_EQ(ref.hex(ref.mul(ra, ref.word(121665))),
              hexOf(feMulSmall(fa, 121665)));
    // Unreduced sums and differences go straight into a product, which tests whether the limb
    // bounds leave room.
    EXPECT_EQ(ref.hex(ref.mul(ref.add(ra, rb), ref.sub(ra, rb))),
              hexOf(feMul(feAdd(fa, fb), feSub(fa, fb))));
    const FieldElement product = feMul(fa, fb);
    // A deeper chain: a product minus and plus operands, then multiplied again.
    EXPECT_EQ(ref.hex(ref.mul(ref.sub(ref.mul(ra, rb), rb),
                              ref.add(ref.mul(ra, rb), ra))),
              hexOf(feMul(feSub(product, fb), feAdd(product, fa))));
    // Zero has no inverse; feInvert(0) is checked on its own in the next test.
    if (!BN_is_zero(ra)) {
      EXPECT_EQ(ref.hex(ref.inverse(ra)), hexOf(feInvert(fa)));
    }
  }
}

TEST(Field25519Test, PowerInverseAndSquareRoot) {
  // feInvert of zero returns zero rather than failing.
  EXPECT_EQ(hexOf(feZero()), hexOf(feInvert(feZero())));

  // The exponent is 32 little-endian bytes with only byte 0 set to 10.
  uint8_t exponent[32] = {10};  // 3^10 = 59049
  EXPECT_EQ(hexOf(feFromInt(59049)), hexOf(fePower(feFromInt(3), exponent)));
  std::memset(exponent, 0, sizeof exponent);
  // A zero exponent gives one, whatever the base.
  EXPECT_EQ(hexOf(feOne()), hexOf(fePower(feFromInt(7), exponent)));

  std::mt19937 rng(7748);
  for (int round = 0; round < 50; ++round) {
    uint8_t bytes[32];
    randomBytes(&rng, bytes);
    const FieldElement a = feFromBytes(bytes);
    EXPECT_EQ(hexOf(feOne()), hexOf(feMul(a, feInvert(a))));
    const FieldElement square = feSquare(a);
    FieldElement root;
    ASSERT_TRUE(feSquareRoot(square, &root));
    // The root may be either of the two, so squares are compared, not roots.
    EXPECT_EQ(hexOf(square), hexOf(feSquare(root)));
    // 2 is not a square modulo p, so 2 a^2 is not one either.
    EXPECT_FALSE(feSquareRoot(feMulSmall(square, 2), &root));
  }

  // -1 is a square: the branch through the square root of -1.
  FieldElement root;
  const FieldElement minusOne = feSub(feZero(), feOne());
  ASSERT_TRUE(feSquareRoot(minusOne, &root));
  // Squaring the root found for -1 must give back p - 1.
  EXPECT_EQ(hexOf(minusOne), hexOf(feSquare(root)));
  ASSERT_TRUE(feSquareRoot(feZero(), &root));
  EXPECT_TRUE(feIsZero(root));
}

TEST(Field25519Test, Parity) {
  EXPECT_FALSE(feIsOdd(feZero()));
  EXPECT_TRUE(feIsOdd(feOne()));
  // p - 1 is even, and -1 is p - 1.
  EXPECT_FALSE(feIsOdd(feSub(feZero(), feOne())));
  // -2 is p - 2, which is odd because p is odd.
  EXPECT_TRUE(feIsOdd(feSub(feZero(), feFromInt(2))));
}

std::string ladder(const std::string& scalarHex, const std::string& uHex) {
  uint8_t scalar[32], u[32], out[32];
  EXPECT_TRUE(::fromHex(scalarHex, scalar, 32));
  EXPECT_TRUE(::fromHex(uHex, u, 32));
  // X25519 clamping: clears the low three bits and bit 255, and sets bit 254, so callers may pass
  // unclamped scalars.
  scalar[0] &= 248;
  scalar[31] = (scalar[31] & 127) | 64;
  montgomeryLadder(scalar, u, out);
  return toHex(out, 32);
}

// Published X25519 vectors (clamped scalars) through the field arithmetic
// and the single-scalar ladder.
TEST(Field25519Test, X25519PublishedVectors) {
  EXPECT_EQ(
      "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552",
      ladder(
          "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
          "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"));
  // The second vector's u has its top bit set: it is ignored.
  EXPECT_EQ(
      "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957",
      ladder(
          "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
          "e52e2b49691047769a1e3394e37da934822ab8a627a856c8c0caa7a29a469442"));

  const std::string base =
      "0900000000000000000000000000000000000000000000000000000000000000";
  const std::string alice =
      "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
  const std::string bob =
      "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
  // Each side's public value is the ladder applied to base point 9.
  const std::string alicePublic = ladder(alice, base);
  const std::string bobPublic = ladder(bob, base);
  EXPECT_EQ("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
            alicePublic);
  EXPECT_EQ("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
            bobPublic);
  EXPECT_EQ("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742",
            ladder(alice, bobPublic));
  // Both orders of the exchange must reach the same shared value.
  EXPECT_EQ(ladder(alice, bobPublic), ladder(bob, alicePublic));

  // Iterated: k, u = X25519(k, u), k, starting from k = u = 9.
  std::string k = base, u = base;
  // The result is checked after the first iteration and again after 1000.
  for (int i = 1; i <= 1000; ++i) {
    const std::string next = ladder(k, u);
    // The old k becomes the next u, and the ladder output becomes the next k.
    u = k;
    k = next;
    if (i == 1) {
      EXPECT_EQ(
          "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079",
          k);
    }
  }
  EXPECT_EQ("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51",
            k);
}

// The ladder against libcrypto's X25519 on random inputs.
TEST(Field25519Test, LadderMatchesLibcryptoX25519) {
  // Deleters for unique_ptr, so keys and contexts are freed even when an ASSERT returns early.
  struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  };
  std::mt19937 rng(9);
  for (int round = 0; round < 20; ++round) {
    uint8_t scalar[32], u[32];
    randomBytes(&rng, scalar);
    randomBytes(&rng, u);
    // Keeps u below 2^255, so both implementations get the same point.
    u[31] &= 0x7F;
    std::unique_ptr<EVP_PKEY, PkeyFree> own(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar, 32));
    std::unique_ptr<EVP_PKEY, PkeyFree> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, u, 32));
    ASSERT_TRUE(own && peer);
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(
        EVP_PKEY_CTX_new(own.get(), nullptr));
    uint8_t expected[32];
    size_t length = sizeof expected;
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx.get()));
    ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx.get(), peer.get()));
    ASSERT_EQ(1, EVP_PKEY_derive(ctx.get(), expected, &length));
    EXPECT_EQ(toHex(expected, 32), ladder(toHex(scalar, 32), toHex(u, 32)));
  }
}

}  // namespace
