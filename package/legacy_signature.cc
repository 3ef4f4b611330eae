#include "package/legacy_signature.h"

#include <cstring>

#include "package/field25519.h"
#include "package/legacy_hash.h"

namespace {

constexpr uint32_t kA24 = 121665;  // (486662 - 2) / 4
constexpr uint32_t kCurveA = 486662;
constexpr uint32_t kBaseU = 9;
constexpr uint32_t kCurveAPlusBaseU = 486671;  // 486662 + 9
constexpr uint32_t kBaseVSquared = 39420360;   // 9^3 + 486662 * 9^2 + 9

// A point by its u-coordinate in projective form u = x / z; z = 0 is the
// point at infinity. The sign of v is lost, which is why additions need the
// u-coordinate of the difference of their operands.
struct XPoint {
  FieldElement x;
  FieldElement z;
};

XPoint affine(const FieldElement& u) { return XPoint{u, feOne()}; }

XPoint xDouble(const XPoint& p) {
  const FieldElement sum = feSquare(feAdd(p.x, p.z));
  const FieldElement difference = feSquare(feSub(p.x, p.z));
  const FieldElement fourXZ = feSub(sum, difference);
  XPoint r;
  r.x = feMul(sum, difference);
  r.z = feMul(fourXZ, feAdd(sum, feMulSmall(fourXZ, kA24)));
  return r;
}

// u(p + q) from u(p), u(q) and u(p - q). Correct for any p and q (either may
// be the point at infinity) as long as p - q is neither the point at
// infinity nor the point with u = 0.
XPoint xAdd(const XPoint& p, const XPoint& q, const FieldElement& uDifference) {
  const FieldElement da = feMul(feSub(q.x, q.z), feAdd(p.x, p.z));
  const FieldElement cb = feMul(feAdd(q.x, q.z), feSub(p.x, p.z));
  XPoint r;
  r.x = feSquare(feAdd(da, cb));
  r.z = feMul(uDifference, feSquare(feSub(da, cb)));
  return r;
}

void toAffineBytes(const XPoint& p, uint8_t out[32]) {
  // z = 0 inverts to 0, so the point at infinity comes out as u = 0.
  feToBytes(out, feMul(p.x, feInvert(p.z)));
}

int scalarBit(const uint8_t scalar[32], int bit) {
  return (scalar[bit / 8] >> (bit % 8)) & 1;
}

// u^3 + A u^2 + u, the square of v.
FieldElement curveRightSide(const FieldElement& u) {
  const FieldElement u2 = feSquare(u);
  return feAdd(feMul(u2, feAdd(u, feFromInt(kCurveA))), u);
}

bool evenSquareRoot(const FieldElement& a, FieldElement* root) {
  if (!feSquareRoot(a, root)) return false;
  if (feIsOdd(*root)) *root = feSub(feZero(), *root);
  return true;
}

}  // namespace

void legacyChallengeScalar(const uint8_t digest[20],
                           const uint8_t challenge[16], uint8_t k[32]) {
  legacyHash(digest, kLegacyDigestSize, k);
  for (size_t i = 0; i < kLegacyChallengeSize; ++i) k[8 + i] ^= challenge[i];
  k[0] &= 0xF8;
  k[31] = (k[31] & 0x7F) | 0x40;
}

bool legacyCombine(const uint8_t publicKey[32], const uint8_t s[32],
                   const uint8_t k[32], uint8_t out[32]) {
  const FieldElement uP = feFromBytes(publicKey);
  const FieldElement uG = feFromInt(kBaseU);
  if (feIsZero(uP) || feEqual(uP, uG)) return false;

  // v of P and of G, both even. u(P + G) follows from the chord through
  // them: lambda = (vP - vG) / (uP - uG), u = lambda^2 - A - uP - uG.
  FieldElement vP, vG;
  if (!evenSquareRoot(curveRightSide(uP), &vP)) return false;
  if (!evenSquareRoot(feFromInt(kBaseVSquared), &vG)) return false;
  const FieldElement lambda = feMul(feSub(vP, vG), feInvert(feSub(uP, uG)));
  const FieldElement uPplusG =
      feSub(feSub(feSquare(lambda), feFromInt(kCurveAPlusBaseU)), uP);
  if (feIsZero(uPplusG)) return false;

  // Joint ladder. After the bits of s and k above position i have been
  // taken in, with a and b the prefixes read so far, q[m][n] holds
  // (a + m) P + (b + n) G for m, n in {0, 1}. Taking one more bit of each
  // scalar, every new point (2a + x + m) P + (2b + y + n) G is a doubling of
  // one old point or the sum of two old points whose difference is P, G or
  // P + G: write 2a + t (t = x + m in {0, 1, 2}) as (a + i) + (a + i') with
  // i <= i' in {0, 1}, and likewise for b.
  const FieldElement differenceU[2][2] = {{feZero(), uG}, {uP, uPplusG}};
  XPoint q[2][2] = {{XPoint{feOne(), feZero()}, affine(uG)},
                    {affine(uP), affine(uPplusG)}};
  for (int bit = 255; bit >= 0; --bit) {
    const int x = scalarBit(s, bit);
    const int y = scalarBit(k, bit);
    XPoint next[2][2];
    for (int m = 0; m < 2; ++m) {
      for (int n = 0; n < 2; ++n) {
        const int ta = x + m;
        const int tb = y + n;
        const int i = ta / 2, i2 = (ta + 1) / 2;
        const int j = tb / 2, j2 = (tb + 1) / 2;
        if (i == i2 && j == j2)
          next[m][n] = xDouble(q[i][j]);
        else
          next[m][n] = xAdd(q[i][j], q[i2][j2], differenceU[i2 - i][j2 - j]);
      }
    }
    std::memcpy(q, next, sizeof q);
  }
  toAffineBytes(q[0][0], out);
  return true;
}

void montgomeryLadder(const uint8_t scalar[32], const uint8_t u[32],
                      uint8_t out[32]) {
  // low = [a]Q and high = [a + 1]Q for the prefix a read so far; their
  // difference is always Q.
  const FieldElement uQ = feFromBytes(u);
  XPoint low{feOne(), feZero()};
  XPoint high = affine(uQ);
  for (int bit = 255; bit >= 0; --bit) {
    if (scalarBit(scalar, bit)) {
      low = xAdd(low, high, uQ);
      high = xDouble(high);
    } else {
      high = xAdd(low, high, uQ);
      low = xDouble(low);
    }
  }
  toAffineBytes(low, out);
}

bool legacySignatureValid(const uint8_t publicKey[32], const uint8_t digest[20],
                          const uint8_t signature[68]) {
  const uint8_t* challenge = signature + kLegacyChallengeOffset;
  uint8_t k[32];
  legacyChallengeScalar(digest, challenge, k);
  uint8_t r[32];
  if (!legacyCombine(publicKey, signature + kLegacyResponseOffset, k, r))
    return false;
  uint8_t e[kLegacyHashSize];
  legacyHash(r, sizeof r, e);
  return std::memcmp(e, challenge, kLegacyChallengeSize) == 0;
}
