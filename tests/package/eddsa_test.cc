/*
 * Checks the package's Ed25519 verifier and the signing tool's Ed25519 functions against three
 * published vectors held as hex strings. bytesOf turns hex into bytes, and blobOf wraps them as a
 * begin/end pointer range for eddsa::verify, which the tests expect to return nonzero for a valid
 * signature and 0 otherwise. One flipped signature bit, an extra message byte, a key or signature
 * range of the wrong length, a reversed range and a null key must all fail. The signer must also
 * reproduce the published public keys and signatures from their seeds.
 */
#include "package/eddsa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/signer.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& hex) {
  // Two hex digits make one byte; an empty string yields an empty vector, which is how the first
  // vector's empty message is built.
  std::vector<uint8_t> bytes(hex.size() / 2);
  EXPECT_TRUE(fromHex(hex, bytes.data(), bytes.size())) << hex;
  return bytes;
}

asn1::blob blobOf(const std::vector<uint8_t>& bytes) {
  // For an empty vector both pointers are equal, so the range is empty whatever data() returns.
  return asn1::blob{bytes.data(), bytes.data() + bytes.size()};
}

struct Vector {
  const char* seed;
  const char* publicKey;
  const char* message;
  const char* signature;
};

// The first three published Ed25519 test vectors.
const Vector kVectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
     "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(EddsaTest, PublishedVectorsVerifyAndAnyChangeFails) {
  for (const Vector& v : kVectors) {
    const std::vector<uint8_t> key = bytesOf(v.publicKey);
    std::vector<uint8_t> message = bytesOf(v.message);
    std::vector<uint8_t> signature = bytesOf(v.signature);
    EXPECT_NE(0, eddsa::verify(blobOf(key), blobOf(message), blobOf(signature)))
        << v.signature;

    // These indices sit at both ends of each 32-byte half of the 64-byte signature, so a change in
    // either half must be caught.
    for (size_t i : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
      signature[i] ^= 0x01;
      EXPECT_EQ(0,
                eddsa::verify(blobOf(key), blobOf(message), blobOf(signature)))
          << "signature byte " << i;
      // The flip is undone so that each index tests a single changed bit on an otherwise valid
      // signature.
      signature[i] ^= 0x01;
    }
    // A trailing zero byte makes a different message, so the unchanged signature must no longer
    // verify.
    message.push_back(0);
    EXPECT_EQ(0,
              eddsa::verify(blobOf(key), blobOf(message), blobOf(signature)));
  }
}

// The signer's Ed25519 half reproduces the published public keys and
// signatures from their seeds.
TEST(EddsaTest, SignerReproducesPublishedVectors) {
  for (const Vector& v : kVectors) {
    const std::vector<uint8_t> seed = bytesOf(v.seed);
    const std::vector<uint8_t> message = bytesOf(v.message);
    uint8_t publicKey[32], signature[64];
    ASSERT_TRUE(ed25519PublicKey(seed.data(), publicKey));
    EXPECT_EQ(v.publicKey, toHex(publicKey, 32));
    ASSERT_TRUE(
        ed25519Sign(seed.data(), message.data(), message.size(), signature));
    EXPECT_EQ(v.signature, toHex(signature, 64));
  }
}

TEST(EddsaTest, RangesOfTheWrongSizeAreInvalid) {
  const Vector& v = kVectors[1];
  const std::vector<uint8_t> key = bytesOf(v.publicKey);
  const std::vector<uint8_t> message = bytesOf(v.message);
  const std::vector<uint8_t> signature = bytesOf(v.signature);
  const asn1::blob shortKey{key.data(), key.data() + 31};
  const asn1::blob shortSignature{signature.data(), signature.data() + 63};
  // End comes before begin; the verifier must reject this rather than read a negative length.
  const asn1::blob reversed{signature.data() + 64, signature.data()};
  // A null range has length zero: rejected as a key, accepted as an empty message.
  const asn1::blob none{nullptr, nullptr};
  EXPECT_EQ(0, eddsa::verify(shortKey, blobOf(message), blobOf(signature)));
  EXPECT_EQ(0, eddsa::verify(blobOf(key), blobOf(message), shortSignature));
  EXPECT_EQ(0, eddsa::verify(blobOf(key), blobOf(message), reversed));
  EXPECT_EQ(0, eddsa::verify(none, blobOf(message), blobOf(signature)));
  // An empty message may be given as an empty range.
  const Vector& empty = kVectors[0];
  EXPECT_NE(0, eddsa::verify(blobOf(bytesOf(empty.publicKey)), none,
                             blobOf(bytesOf(empty.signature))));
}

}  // namespace
