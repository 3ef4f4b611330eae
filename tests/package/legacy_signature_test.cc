/*
 * Checks legacyCombine against AffineCurve, an independent and slow reference, by comparing the
 * u-coordinate of [s]P + [k]G for random scalars and edge scalars. Keys with no usable point must
 * be refused. The known signature must be accepted by legacySignatureValid, and must be refused
 * whenever a single response or challenge bit is flipped. legacyChallengeScalar must mix the
 * challenge into legacyHash of the digest and then clamp the result. AffineCurve owns every BIGNUM
 * it creates until it is destroyed, so its Points are valid only while their curve lives.
 */
#include "package/legacy_signature.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "package/legacy_hash.h"
#include "tools/signer.h"

namespace {

const char kDevLegacyPublic[] =
    "edbca5f723981b7b94c8bd23e2fa46b3a09b7cd0b7a5b4bf0d3bda7b92845321";
// Written big-endian; the test reverses it into 32 little-endian bytes before using it as a
// scalar.
const char kGroupOrder[] =
    "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";

// Slow, independent curve arithmetic: affine points on
// v^2 = u^3 + 486662 u^2 + u with chord-and-tangent addition in BIGNUM.
class AffineCurve {
 public:
  // A Point defaults to the point at infinity. u and v point at BIGNUMs owned by the curve, so
  // copying a Point shares them.
  struct Point {
    bool infinity = true;
    BIGNUM* u = nullptr;
    BIGNUM* v = nullptr;
  };

  // p_ is built as 2^255 − 19 by setting bit 255 and subtracting 19. a_ is the coefficient 486662,
  // and all arithmetic is reduced modulo p_.
  AffineCurve() : ctx_(BN_CTX_new()), p_(BN_new()), a_(BN_new()) {
    BN_set_bit(p_, 255);
    BN_sub_word(p_, 19);
    BN_set_word(a_, 486662);
  }
  // Frees every BIGNUM handed out by make(), which leaves every Point from this curve dangling.
  ~AffineCurve() {
    for (BIGNUM* n : owned_) BN_free(n);
    BN_free(a_);
    BN_free(p_);
    BN_CTX_free(ctx_);
  }

  // The point with u-coordinate u (32 bytes LE) and an even v; false when
  // there is none.
  bool evenPoint(const uint8_t uBytes[32], Point* point) {
    // The bytes are read little-endian and are not reduced, so a u of p or more stays as given
    // until the modular squaring below.
    BIGNUM* u = BN_lebin2bn(uBytes, 32, make());
    BIGNUM* rhs = make();
    BIGNUM* t = make();
    BN_mod_sqr(t, u, p_, ctx_);         // u^2
    BN_mod_add(rhs, u, a_, p_, ctx_);   // u + A
    BN_mod_mul(rhs, rhs, t, p_, ctx_);  // u^3 + A u^2
    BN_mod_add(rhs, rhs, u, p_, ctx_);  // + u
    BIGNUM* v = make();
    // With no square root, u is not on the curve. The root is squared again below, so a value
    // returned for a non-square is refused too.
    if (BN_mod_sqrt(v, rhs, p_, ctx_) == nullptr) return false;
    BN_mod_sqr(t, v, p_, ctx_);
    if (BN_cmp(t, rhs) != 0) return false;
    // p is odd, so exactly one of v and p − v is even when v is nonzero. The odd root is swapped
    // for p − v, so the point returned always has an even v.
    if (BN_is_odd(v)) BN_sub(v, p_, v);
    point->infinity = false;
    point->u = u;
    point->v = v;
    return true;
  }

  Point add(const Point& p, const Point& q) {
    // When either operand is infinity, the other is returned as is, sharing its BIGNUMs. Equal
    // u-coordinates mean either q = −p or a doubling.
    if (p.infinity) return q;
    if (q.infinity) return p;
    BIGNUM* lambda = make();
    BIGNUM* t = make();
    if (BN_cmp(p.u, q.u) == 0) {
      BN_mod_add(t, p.v, q.v, p_, ctx_);
      if (BN_is_zero(t)) return Point();  // q = -p
      // Tangent: (3u^2 + 2Au + 1) / 2v.
      BIGNUM* num = make();
      BN_mod_sqr(num, p.u, p_, ctx_);
      BN_mul_word(num, 3);
      BN_mod_mul(t, a_, p.u, p_, ctx_);
      BN_mul_word(t, 2);
      // These sums are not reduced; the BN_mod_mul below reduces the slope mod p.
      BN_add(num, num, t);
      BN_add_word(num, 1);
      BN_mod_add(t, p.v, p.v, p_, ctx_);
      // Division by 2v is done as a multiplication by its inverse mod p. Here v + v is nonzero, so
      // the inverse exists.
      BN_mod_inverse(t, t, p_, ctx_);
      BN_mod_mul(lambda, num, t, p_, ctx_);
    } else {
      BIGNUM* num = make();
      BN_mod_sub(num, q.v, p.v, p_, ctx_);
      BN_mod_sub(t, q.u, p.u, p_, ctx_);
      // q.u differs from p.u in this branch, so the difference has an inverse modulo the prime p.
      BN_mod_inverse(t, t, p_, ctx_);
      BN_mod_mul(lambda, num, t, p_, ctx_);
    }
    Point r;
    r.infinity = false;
    r.u = make();
    r.v = make();
    // The result is u3 = λ^2 − A − u1 − u2 and v3 = λ(u1 − u3) − v1, all mod p.
    BN_mod_sqr(r.u, lambda, p_, ctx_);
    BN_mod_sub(r.u, r.u, a_, p_, ctx_);
    BN_mod_sub(r.u, r.u, p.u, p_, ctx_);
    BN_mod_sub(r.u, r.u, q.u, p_, ctx_);
    BN_mod_sub(t, p.u, r.u, p_, ctx_);
    BN_mod_mul(r.v, lambda, t, p_, ctx_);
    BN_mod_sub(r.v, r.v, p.v, p_, ctx_);
    return r;
  }

  // Left-to-right double-and-add over all 256 bits, reading bit i from byte i/8 at bit i%8
  // (little-endian), with no clamping. For scalar {5}, only bits 2 and 0 are set, so r becomes P,
  // then 2P, then 4P + P = 5P.
  Point multiply(const uint8_t scalar[32], const Point& p) {
    Point r;
    for (int bit = 255; bit >= 0; --bit) {
      r = add(r, r);
      if ((scalar[bit / 8] >> (bit % 8)) & 1) r = add(r, p);
    }
    return r;
  }

  // u-coordinate as 32 LE bytes, 0 for the point at infinity.
  std::string uHex(const Point& p) {
    uint8_t bytes[32] = {};
    // u is written as 32 little-endian bytes. Infinity keeps all zeros, which is what combine must
    // give for such a result.
    if (!p.infinity) BN_bn2lebinpad(p.u, bytes, 32);
    return toHex(bytes, 32);
  }

 private:
  // Every BIGNUM made here is recorded in owned_ and freed only by the destructor, so values
  // shared between Points never disappear mid-computation.
  BIGNUM* make() {
    owned_.push_back(BN_new());
    return owned_.back();
  }
  BN_CTX* ctx_;
  BIGNUM* p_;
  BIGNUM* a_;
  std::vector<BIGNUM*> owned_;
};

std::vector<uint8_t> bytesOf(const std::string& hex) {
  // Decodes to hex.size()/2 bytes; a malformed string fails the test through EXPECT_TRUE.
  std::vector<uint8_t> bytes(hex.size() / 2);
  EXPECT_TRUE(fromHex(hex, bytes.data(), bytes.size())) << hex;
  return bytes;
}

std::string combine(const uint8_t publicKey[32], const uint8_t s[32],
                    const uint8_t k[32]) {
  uint8_t out[32];
  // A refusal becomes the text "unusable key", which can never equal a hex string from reference.
  if (!legacyCombine(publicKey, s, k, out)) return "unusable key";
  return toHex(out, 32);
}

std::string reference(AffineCurve* curve, const uint8_t publicKey[32],
                      const uint8_t s[32], const uint8_t k[32]) {
  // P is the even point of publicKey and G the even point at u = 9. A key off the curve gives a
  // text that combine never returns, so such a case fails.
  const uint8_t base[32] = {9};
  AffineCurve::Point p, g;
  if (!curve->evenPoint(publicKey, &p) || !curve->evenPoint(base, &g))
    return "not on the curve";
  return curve->uHex(curve->add(curve->multiply(s, p), curve->multiply(k, g)));
}

// A random point on the curve (not necessarily in the prime-order group).
void randomCurvePoint(std::mt19937* rng, AffineCurve* curve, uint8_t u[32]) {
  for (;;) {
    for (int i = 0; i < 32; ++i) u[i] = static_cast<uint8_t>((*rng)());
    // Clearing the top two bits keeps u below 2^254, under p, so each candidate is already
    // reduced. The loop retries until a candidate lies on the curve.
    u[31] &= 0x3F;
    AffineCurve::Point point;
    if (curve->evenPoint(u, &point)) return;
  }
}

// The joint ladder against chord-and-tangent arithmetic: the development key
// and random curve points (some with a small-order component), random
// 256-bit scalars and the scalars at the edges.
TEST(LegacyCombineTest, MatchesAffineArithmetic) {
  AffineCurve curve;
  // A fixed seed gives the same random keys and scalars on every run.
  std::mt19937 rng(1219);
  const std::vector<uint8_t> devKey = bytesOf(kDevLegacyPublic);
  uint8_t order[32];
  {
    std::vector<uint8_t> be = bytesOf(kGroupOrder);
    // kGroupOrder is written big-endian, so byte i of order is byte 31 − i of the decoded hex.
    for (int i = 0; i < 32; ++i) order[i] = be[31 - i];
  }
  uint8_t zero[32] = {}, one[32] = {1}, all[32];
  std::memset(all, 0xFF, 32);
  // The edge scalars are zero, one, the group order and 2^256 − 1.
  const uint8_t* edges[] = {zero, one, order, all};

  // Even rounds use the development key and odd rounds a random curve point. Every round compares
  // random s and k. Only rounds 0 and 1 also pair each edge scalar with the other, random scalar.
  for (int round = 0; round < 10; ++round) {
    uint8_t key[32];
    if (round % 2 == 0)
      std::memcpy(key, devKey.data(), 32);
    else
      randomCurvePoint(&rng, &curve, key);
    uint8_t s[32], k[32];
    for (int i = 0; i < 32; ++i) {
      s[i] = static_cast<uint8_t>(rng());
      k[i] = static_cast<uint8_t>(rng());
    }
    EXPECT_EQ(reference(&curve, key, s, k), combine(key, s, k))
        << "round " << round;
    if (round >= 2) continue;
    for (const uint8_t* edge : edges) {
      EXPECT_EQ(reference(&curve, key, edge, k), combine(key, edge, k))
          << "round " << round;
      EXPECT_EQ(reference(&curve, key, s, edge), combine(key, s, edge))
          << "round " << round;
    }
  }
  // [0]P + [0]G and [L]P + [L]G are the point at infinity.
  EXPECT_EQ(std::string(64, '0'), combine(devKey.data(), zero, zero));
  EXPECT_EQ(std::string(64, '0'), combine(devKey.data(), order, order));
}

TEST(LegacyCombineTest, RefusesKeysWithoutAUsablePoint) {
  AffineCurve curve;
  std::mt19937 rng(3);
  uint8_t notOnCurve[32];
  for (;;) {
    for (int i = 0; i < 32; ++i) notOnCurve[i] = static_cast<uint8_t>(rng());
    // Clearing only the top bit keeps u below 2^256 − 2^255. The loop draws again until evenPoint
    // finds no point for u.
    notOnCurve[31] &= 0x7F;
    AffineCurve::Point point;
    if (!curve.evenPoint(notOnCurve, &point)) break;
  }
  const std::string cases[] = {
      std::string(64, '0'),  // u = 0: the point of order two
      "0900000000000000000000000000000000000000000000000000000000000000",
      // p + 9 is u = 9 again.
      "f6ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      toHex(notOnCurve, 32),
  };
  // The same small scalars serve every case, so only the key differs between them.
  const uint8_t s[32] = {5}, k[32] = {7};
  for (const std::string& key : cases)
    EXPECT_EQ("unusable key", combine(bytesOf(key).data(), s, k)) << key;
}

std::vector<uint8_t> sha1(const std::string& text) {
  // legacySignatureValid takes a 20-byte SHA-1 digest of the message.
  std::vector<uint8_t> digest(20);
  SHA1(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
       digest.data());
  return digest;
}

const char kKnownSignature[] =
    "0000000000000000000000000000000000000000"
    "8480756091e6ae1f8d79fd276d57e71a"
    "27409e09a57b6d9aadd7256c103b1f9f308dbce934004de67699e30b01b8190d";

TEST(LegacySignatureTest, KnownSignatureAndEveryBitOfItsResponse) {
  const std::vector<uint8_t> key = bytesOf(kDevLegacyPublic);
  const std::vector<uint8_t> digest = sha1("example");
  // Pins the digest of the message, so that a change there shows up here and not as a refused
  // signature.
  ASSERT_EQ("c3499c2729730a7f807efb8676a92dcb6f8a3f8f",
            toHex(digest.data(), 20));
  std::vector<uint8_t> signature = bytesOf(kKnownSignature);
  EXPECT_TRUE(
      legacySignatureValid(key.data(), digest.data(), signature.data()));

  // The 20 leading bytes are not interpreted.
  signature[3] ^= 0x40;
  EXPECT_TRUE(
      legacySignatureValid(key.data(), digest.data(), signature.data()));
  signature[3] ^= 0x40;

  // Each of the 256 response bits is flipped alone and then restored, so each check sees the known
  // signature with exactly one bit changed.
  for (int bit = 0; bit < 256; ++bit) {
    signature[kLegacyResponseOffset + bit / 8] ^= 1 << (bit % 8);
    EXPECT_FALSE(
        legacySignatureValid(key.data(), digest.data(), signature.data()))
        << "response bit " << bit;
    signature[kLegacyResponseOffset + bit / 8] ^= 1 << (bit % 8);
  }
  // The same is done for the 128 challenge bits.
  for (int bit = 0; bit < 128; ++bit) {
    signature[kLegacyChallengeOffset + bit / 8] ^= 1 << (bit % 8);
    EXPECT_FALSE(
        legacySignatureValid(key.data(), digest.data(), signature.data()))
        << "challenge bit " << bit;
    signature[kLegacyChallengeOffset + bit / 8] ^= 1 << (bit % 8);
  }
  // All flips have been undone, so this refusal comes only from the changed message.
  EXPECT_FALSE(legacySignatureValid(key.data(), sha1("examplf").data(),
                                    signature.data()));
}

TEST(LegacySignatureTest, ChallengeScalarIsMixedAndClamped) {
  // All-ones challenge inverts bytes 8..23 of the hash; the clamp then fixes
  // bits 0-2, 254 and 255 whatever the hash was.
  uint8_t digest[20] = {}, challenge[16], plain[32], mixed[32], hash[32];
  // digest stays all zeros; only the challenge differs between plain and mixed.
  std::memset(challenge, 0xFF, sizeof challenge);
  const uint8_t noChallenge[16] = {};
  legacyChallengeScalar(digest, noChallenge, plain);
  legacyChallengeScalar(digest, challenge, mixed);
  ASSERT_TRUE(legacyHash(digest, 20, hash));
  // Bytes 0 and 31 are left out because the clamp changes them; the loop below checks them.
  for (int i = 1; i < 31; ++i) {
    const uint8_t expected = (i >= 8 && i < 24) ? hash[i] ^ 0xFF : hash[i];
    EXPECT_EQ(expected, mixed[i]) << "byte " << i;
    EXPECT_EQ(hash[i], plain[i]) << "byte " << i;
  }
  for (const uint8_t* k : {plain, mixed}) {
    EXPECT_EQ(hash[0] & 0xF8, k[0]);
    // For example, a hash byte 31 of 0xFF becomes 0x3F | 0x40 = 0x7F, and a byte 0 of 0xFF becomes
    // 0xF8.
    EXPECT_EQ((hash[31] & 0x3F) | 0x40, k[31]);
  }
}

}  // namespace
