// Arithmetic modulo p = 2^255 - 19, the field of Curve25519, for the legacy
// signature check. An element is ten signed 32-bit limbs of alternately 26
// and 25 bits: limb i weighs 2^ceil(25.5 * i), so the value is
// sum(limb[i] * 2^ceil(25.5 * i)). Limbs may be negative or slightly over
// their width between operations; only feToBytes gives the unique form.
//
// Bounds: feMul, feSquare and feMulSmall take operands whose limbs are at
// most about 2^27 in magnitude (a product, or a sum or difference of two
// products) and return limbs of at most about 2^26. feAdd and feSub do not
// carry, so chain at most one of them before multiplying again.
#ifndef PACKAGE_FIELD25519_H_
#define PACKAGE_FIELD25519_H_

#include <cstdint>

struct FieldElement {
  int32_t limb[10];
};

FieldElement feZero();
FieldElement feOne();
// A small non-negative integer (below 2^25).
FieldElement feFromInt(uint32_t value);

// 32 little-endian bytes; the top bit of byte 31 is ignored, and values from
// p to 2^255 - 1 are taken modulo p.
FieldElement feFromBytes(const uint8_t in[32]);
// The fully reduced value in [0, p) as 32 little-endian bytes.
void feToBytes(uint8_t out[32], const FieldElement& a);

FieldElement feAdd(const FieldElement& a, const FieldElement& b);
FieldElement feSub(const FieldElement& a, const FieldElement& b);
FieldElement feMul(const FieldElement& a, const FieldElement& b);
FieldElement feSquare(const FieldElement& a);
// a * c for a constant c below 2^25, such as 121665.
FieldElement feMulSmall(const FieldElement& a, uint32_t c);

// a^e for an exponent of 256 bits given as 32 little-endian bytes.
FieldElement fePower(const FieldElement& a, const uint8_t exponent[32]);
// a^(p - 2): the inverse of a, and 0 for 0.
FieldElement feInvert(const FieldElement& a);
// A square root of a into *root; false when a is not a square. Which of the
// two roots comes back is not fixed; callers pick one by feIsOdd.
bool feSquareRoot(const FieldElement& a, FieldElement* root);

// For limbs already in their canonical ranges ([0, 2^26) or [0, 2^25)),
// whether the value is p or more. feToBytes uses it for the final
// subtraction.
bool feIsAtLeastModulus(const FieldElement& a);

bool feEqual(const FieldElement& a, const FieldElement& b);
bool feIsZero(const FieldElement& a);
// Parity of the fully reduced value.
bool feIsOdd(const FieldElement& a);

#endif  // PACKAGE_FIELD25519_H_
