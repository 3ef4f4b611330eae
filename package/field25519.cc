#include "package/field25519.h"

#include <cstring>

namespace {

// Width in bits of each limb, and its offset in the 255-bit number.
constexpr int kWidth[10] = {26, 25, 26, 25, 26, 25, 26, 25, 26, 25};
constexpr int kOffset[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};

// Exponents, little-endian: p - 2 (inversion), (p + 3) / 8 (square-root
// candidate), (p - 1) / 4 (2 to this power is a square root of -1).
constexpr uint8_t kPMinus2[32] = {
    0xeb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
constexpr uint8_t kPPlus3Over8[32] = {
    0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f};
constexpr uint8_t kPMinus1Over4[32] = {
    0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x1f};

int64_t pow2(int bits) { return int64_t{1} << bits; }

// Carries with rounding so that every limb ends within half its width of
// zero; the carry out of the top limb wraps around to limb 0 times 19
// (2^255 = 19 modulo p). Inputs up to about 2^62 per limb.
FieldElement carryRounded(int64_t h[10]) {
  for (int i = 0; i < 10; ++i) {
    const int64_t carry = (h[i] + pow2(kWidth[i] - 1)) >> kWidth[i];
    h[i] -= carry * pow2(kWidth[i]);
    if (i < 9)
      h[i + 1] += carry;
    else
      h[0] += carry * 19;
  }
  const int64_t carry = (h[0] + pow2(25)) >> 26;
  h[0] -= carry * pow2(26);
  h[1] += carry;

  FieldElement r;
  for (int i = 0; i < 10; ++i) r.limb[i] = static_cast<int32_t>(h[i]);
  return r;
}

// Brings every limb into [0, 2^width): the value is then in [0, 2^255).
void carryCanonical(int64_t h[10]) {
  // One pass leaves only limb 0 possibly out of range (by 19 times the
  // top carry); the second pass settles it; the third is a safety margin
  // for inputs at the edge of the documented bounds.
  for (int pass = 0; pass < 3; ++pass) {
    for (int i = 0; i < 10; ++i) {
      const int64_t carry = h[i] >> kWidth[i];  // floor division
      h[i] -= carry * pow2(kWidth[i]);
      if (i < 9)
        h[i + 1] += carry;
      else
        h[0] += carry * 19;
    }
  }
}

uint64_t loadWindow(const uint8_t in[32], int byteIndex) {
  uint64_t x = 0;
  for (int i = 0; i < 8 && byteIndex + i < 32; ++i)
    x |= static_cast<uint64_t>(in[byteIndex + i]) << (8 * i);
  return x;
}

}  // namespace

FieldElement feZero() {
  FieldElement r;
  std::memset(r.limb, 0, sizeof r.limb);
  return r;
}

FieldElement feOne() { return feFromInt(1); }

FieldElement feFromInt(uint32_t value) {
  FieldElement r = feZero();
  r.limb[0] = static_cast<int32_t>(value & ((1u << 26) - 1));
  r.limb[1] = static_cast<int32_t>(value >> 26);
  return r;
}

FieldElement feFromBytes(const uint8_t in[32]) {
  FieldElement r;
  for (int i = 0; i < 10; ++i) {
    const uint64_t window = loadWindow(in, kOffset[i] / 8) >> (kOffset[i] % 8);
    r.limb[i] = static_cast<int32_t>(window & ((uint64_t{1} << kWidth[i]) - 1));
  }
  return r;
}

bool feIsAtLeastModulus(const FieldElement& a) {
  for (int i = 1; i < 10; ++i)
    if (a.limb[i] != (1 << kWidth[i]) - 1) return false;
  return a.limb[0] >= (1 << 26) - 19;
}

void feToBytes(uint8_t out[32], const FieldElement& a) {
  int64_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = a.limb[i];
  carryCanonical(h);

  FieldElement canonical;
  for (int i = 0; i < 10; ++i) canonical.limb[i] = static_cast<int32_t>(h[i]);
  // The value is below 2^255 < 2p, so one subtraction of p is enough; the
  // only values at or above p have every upper limb at its maximum.
  if (feIsAtLeastModulus(canonical)) {
    canonical.limb[0] -= (1 << 26) - 19;
    for (int i = 1; i < 10; ++i) canonical.limb[i] = 0;
  }

  std::memset(out, 0, 32);
  uint64_t accumulator = 0;
  int bits = 0;
  int byteIndex = 0;
  for (int i = 0; i < 10; ++i) {
    accumulator |= static_cast<uint64_t>(canonical.limb[i]) << bits;
    bits += kWidth[i];
    while (bits >= 8) {
      out[byteIndex++] = static_cast<uint8_t>(accumulator);
      accumulator >>= 8;
      bits -= 8;
    }
  }
  // 255 bits: the last 7 are still in the accumulator.
  out[byteIndex] = static_cast<uint8_t>(accumulator);
}

FieldElement feAdd(const FieldElement& a, const FieldElement& b) {
  FieldElement r;
  for (int i = 0; i < 10; ++i) r.limb[i] = a.limb[i] + b.limb[i];
  return r;
}

FieldElement feSub(const FieldElement& a, const FieldElement& b) {
  FieldElement r;
  for (int i = 0; i < 10; ++i) r.limb[i] = a.limb[i] - b.limb[i];
  return r;
}

FieldElement feMul(const FieldElement& a, const FieldElement& b) {
  // Limb i times limb j lands on limb i + j. When both are odd their
  // weights sum to one bit more than limb i + j's, hence the factor 2;
  // limbs from 10 up wrap around to limb i + j - 10 times 19.
  int64_t h[10] = {};
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      int64_t product = static_cast<int64_t>(a.limb[i]) * b.limb[j];
      if ((i & 1) && (j & 1)) product *= 2;
      if (i + j >= 10)
        h[i + j - 10] += product * 19;
      else
        h[i + j] += product;
    }
  }
  return carryRounded(h);
}

FieldElement feSquare(const FieldElement& a) { return feMul(a, a); }

FieldElement feMulSmall(const FieldElement& a, uint32_t c) {
  int64_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = static_cast<int64_t>(a.limb[i]) * c;
  return carryRounded(h);
}

FieldElement fePower(const FieldElement& a, const uint8_t exponent[32]) {
  FieldElement r = feOne();
  for (int bit = 255; bit >= 0; --bit) {
    r = feSquare(r);
    if ((exponent[bit / 8] >> (bit % 8)) & 1) r = feMul(r, a);
  }
  return r;
}

FieldElement feInvert(const FieldElement& a) { return fePower(a, kPMinus2); }

bool feSquareRoot(const FieldElement& a, FieldElement* root) {
  // p = 5 (mod 8): a^((p+3)/8) squares to a or to -a when a is a square;
  // in the second case multiplying by a square root of -1 fixes it.
  FieldElement r = fePower(a, kPPlus3Over8);
  const FieldElement check = feSquare(r);
  if (!feEqual(check, a)) {
    if (!feEqual(check, feSub(feZero(), a))) return false;
    r = feMul(r, fePower(feFromInt(2), kPMinus1Over4));
  }
  *root = r;
  return true;
}

bool feEqual(const FieldElement& a, const FieldElement& b) {
  uint8_t x[32], y[32];
  feToBytes(x, a);
  feToBytes(y, b);
  return std::memcmp(x, y, 32) == 0;
}

bool feIsZero(const FieldElement& a) { return feEqual(a, feZero()); }

bool feIsOdd(const FieldElement& a) {
  uint8_t x[32];
  feToBytes(x, a);
  return x[0] & 1;
}
