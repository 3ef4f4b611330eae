/*
 * Tests the signer's key handling and both signature schemes. It uses development keys derived by
 * SHA-256 from fixed texts, and also freshly generated keys. It checks that the committed key
 * files next to the test sources match those derivations, and that legacy signatures verify,
 * repeat for the same digest and reject other digests. It also checks how legacy secrets are
 * normalised, that key file text is parsed strictly, and that written key files get mode 0600 and
 * carry a public key comment.
 */
#include "tools/signer.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "package/eddsa.h"
#include "package/legacy_signature.h"
#include "support/test_support.h"

namespace {

// Expected hex of the public keys that the first test derives from the development texts.
const char kDevEd25519Public[] =
    "e41c77f70312e89400d5fe0e934f2b0d8bac5dd4eb0735bf286cb7ce12df93df";
const char kDevLegacyPublic[] =
    "edbca5f723981b7b94c8bd23e2fa46b3a09b7cd0b7a5b4bf0d3bda7b92845321";
// L - 1, little-endian.
const char kOrderMinusOne[] =
    "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";

// Hashes a NUL-terminated text with SHA-256 into 32 bytes. The result is used either as an Ed25519
// seed or as raw legacy secret bytes.
void sha256Text(const char* text, uint8_t out[32]) {
  SHA256(reinterpret_cast<const uint8_t*>(text), std::strlen(text), out);
}

// Returns the 20-byte SHA-1 digest of the text "package i", so each i gives a different digest to
// sign.
std::vector<uint8_t> digestOf(int i) {
  std::vector<uint8_t> digest(20);
  const std::string text = "package " + std::to_string(i);
  SHA1(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
       digest.data());
  return digest;
}

TEST(SignerTest, DevelopmentKeysDeriveFromTheirTexts) {
  uint8_t seed[32], raw[32], secret[32], publicKey[32];
  sha256Text("installer development ed25519 key", seed);
  ASSERT_TRUE(ed25519PublicKey(seed, publicKey));
  // The Ed25519 public key comes straight from the seed. The legacy path first turns the raw bytes
  // into a secret, which may differ from them, and only then takes the public key.
  EXPECT_EQ(kDevEd25519Public, toHex(publicKey, 32));

  sha256Text("installer development legacy key", raw);
  ASSERT_TRUE(legacySecretFromBytes(raw, secret));
  legacyPublicKeyOf(secret, publicKey);
  EXPECT_EQ(kDevLegacyPublic, toHex(publicKey, 32));
}

// The committed key files hold exactly the derived development keys.
TEST(SignerTest, CommittedDevelopmentKeyFiles) {
  // The key directory is found relative to this source file through __FILE__, so the test relies
  // on the source tree layout at build time.
  std::string dir = __FILE__;
  dir = dir.substr(0, dir.rfind('/')) + "/../keys/";
  uint8_t key[32], publicKey[32], seed[32];
  std::string error;
  ASSERT_TRUE(readKeyFile(dir + "development-ed25519.key", KeyKind::kEd25519,
                          key, &error))
      << error;
  sha256Text("installer development ed25519 key", seed);
  // The Ed25519 file must hold the seed itself. The legacy file is compared only through the
  // public key it yields.
  EXPECT_EQ(toHex(seed, 32), toHex(key, 32));
  ASSERT_TRUE(readKeyFile(dir + "development-legacy.key", KeyKind::kLegacy, key,
                          &error))
      << error;
  legacyPublicKeyOf(key, publicKey);
  EXPECT_EQ(kDevLegacyPublic, toHex(publicKey, 32));
}

TEST(SignerTest, LegacySignaturesVerifyAndAreDeterministic) {
  uint8_t raw[32], secret[32], publicKey[32];
  sha256Text("installer development legacy key", raw);
  ASSERT_TRUE(legacySecretFromBytes(raw, secret));
  legacyPublicKeyOf(secret, publicKey);

  std::string previous;
  for (int i = 0; i < 6; ++i) {
    const std::vector<uint8_t> digest = digestOf(i);
    uint8_t signature[68], again[68];
    ASSERT_TRUE(legacySign(secret, digest.data(), signature));
    EXPECT_TRUE(legacySignatureValid(publicKey, digest.data(), signature));
    // The test expects the first 20 of the 68 signature bytes to be zero for these keys and
    // digests.
    EXPECT_EQ(std::string(40, '0'), toHex(signature, 20));
    ASSERT_TRUE(legacySign(secret, digest.data(), again));
    // Signing the same digest twice must give identical bytes, and consecutive digests in the loop
    // must give different signatures.
    EXPECT_EQ(toHex(signature, 68), toHex(again, 68));
    EXPECT_NE(previous, toHex(signature, 68));
    previous = toHex(signature, 68);
    // Another digest does not verify with this signature.
    EXPECT_FALSE(
        legacySignatureValid(publicKey, digestOf(i + 100).data(), signature));
  }
}

TEST(SignerTest, LegacySecretNormalisation) {
  uint8_t raw[32], secret[32], negated[32], out[32];
  sha256Text("installer development legacy key", raw);
  ASSERT_TRUE(legacySecretFromBytes(raw, secret));
  // Already normalised: unchanged.
  ASSERT_TRUE(legacySecretFromBytes(secret, out));
  EXPECT_EQ(toHex(secret, 32), toHex(out, 32));

  // L - x has the same public u-coordinate but the odd-v point: it
  // normalises back to x, and signing with it unnormalised is refused.
  uint8_t order[32];
  ASSERT_TRUE(fromHex(kOrderMinusOne, order, 32));
  order[0] += 1;  // L
  // Computes L minus the secret byte by byte from the lowest byte up, carrying a borrow of 1
  // whenever a difference goes negative. The & 0xFF wraps a negative difference, e.g. 0x10 - 0x20
  // - 0 = -16 gives 0xF0 with borrow 1.
  int borrow = 0;
  for (int i = 0; i < 32; ++i) {
    const int d = order[i] - secret[i] - borrow;
    negated[i] = static_cast<uint8_t>(d & 0xFF);
    borrow = d < 0;
  }
  ASSERT_TRUE(legacySecretFromBytes(negated, out));
  EXPECT_EQ(toHex(secret, 32), toHex(out, 32));
  uint8_t signature[68];
  EXPECT_FALSE(legacySign(negated, digestOf(0).data(), signature));

  // Multiples of L are no key.
  const uint8_t zero[32] = {};
  EXPECT_FALSE(legacySecretFromBytes(zero, out));
  EXPECT_FALSE(legacySecretFromBytes(order, out));
}

// Generated keys must work end to end. The legacy key goes through legacySign and its verifier,
// and the Ed25519 key through ed25519Sign and the separate eddsa::verify, where nonzero means
// valid.
TEST(SignerTest, GeneratedKeysSign) {
  uint8_t key[32], publicKey[32];
  ASSERT_TRUE(generateKey(KeyKind::kLegacy, key));
  ASSERT_TRUE(publicKeyOf(KeyKind::kLegacy, key, publicKey));
  const std::vector<uint8_t> digest = digestOf(1);
  uint8_t legacy[68];
  ASSERT_TRUE(legacySign(key, digest.data(), legacy));
  EXPECT_TRUE(legacySignatureValid(publicKey, digest.data(), legacy));

  ASSERT_TRUE(generateKey(KeyKind::kEd25519, key));
  ASSERT_TRUE(publicKeyOf(KeyKind::kEd25519, key, publicKey));
  // Only the first three bytes are set; the remaining 29 of the 32 are zero-initialised.
  const uint8_t message[32] = {1, 2, 3};
  uint8_t signature[64];
  ASSERT_TRUE(ed25519Sign(key, message, sizeof message, signature));
  EXPECT_NE(0, eddsa::verify(asn1::blob{publicKey, publicKey + 32},
                             asn1::blob{message, message + 32},
                             asn1::blob{signature, signature + 64}));
}

// Accepted: exactly one ed25519-private line with 64 hex digits, with comment lines, blank or
// whitespace lines, CRLF endings or a missing final newline around it. Rejected: a tag that does
// not match the requested kind, a second key line, 62 or 66 digits, non-hex digits, a missing
// value, no key line at all, empty text, an unknown tag, and the last legacy case.
TEST(SignerTest, KeyFileParsing) {
  const std::string hex(
      "e4c61fc613e483fcb4276198e0abec54dc5b4c669903fecd2f173858312d9411");
  struct Case {
    std::string text;
    KeyKind kind;
    bool ok;
  } cases[] = {
      {"ed25519-private " + hex + "\n", KeyKind::kEd25519, true},
      {"# comment\n\n  \r\ned25519-private " + hex + "\r\n# end",
       KeyKind::kEd25519, true},
      {"ed25519-private " + hex, KeyKind::kEd25519, true},  // no final newline
      {"ed25519-private " + hex + "\n", KeyKind::kLegacy, false},
      {"legacy-private " + hex + "\n", KeyKind::kEd25519, false},
      {"ed25519-private " + hex + "\ned25519-private " + hex + "\n",
       KeyKind::kEd25519, false},
      {"ed25519-private " + hex.substr(2) + "\n", KeyKind::kEd25519, false},
      {"ed25519-private " + hex + "00\n", KeyKind::kEd25519, false},
      {"ed25519-private " + hex.substr(2) + "zz\n", KeyKind::kEd25519, false},
      {"ed25519-private\n", KeyKind::kEd25519, false},
      {"# only a comment\n", KeyKind::kEd25519, false},
      {"", KeyKind::kEd25519, false},
      {"secret " + hex + "\n", KeyKind::kEd25519, false},
      {"legacy-private " + std::string(64, '0') + "\n", KeyKind::kLegacy,
       false},
  };
  for (const Case& c : cases) {
    uint8_t key[32];
    std::string error;
    // Every failure must also fill *error, so a caller always has a reason to report.
    EXPECT_EQ(c.ok, parseKeyFile(c.text, c.kind, key, &error)) << c.text;
    if (c.ok) {
      EXPECT_EQ(hex, toHex(key, 32));
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

// For both kinds, a generated key written to disk must read back unchanged. The file must have
// permission bits 0600 and contain a comment line with the hex public key.
TEST(SignerTest, KeyFilesRoundTripPrivately) {
  ScratchDir dir;
  for (KeyKind kind : {KeyKind::kEd25519, KeyKind::kLegacy}) {
    uint8_t key[32], back[32];
    ASSERT_TRUE(generateKey(kind, key));
    // The second kind reuses the same path, so writeKeyFile must succeed over an existing file.
    const std::string path = dir.at("k.key");
    std::string error;
    ASSERT_TRUE(writeKeyFile(path, kind, key, &error)) << error;
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    ASSERT_TRUE(readKeyFile(path, kind, back, &error)) << error;
    EXPECT_EQ(toHex(key, 32), toHex(back, 32));
    uint8_t publicKey[32];
    ASSERT_TRUE(publicKeyOf(kind, key, publicKey));
    EXPECT_NE(std::string::npos,
              readFile(path).find("# public key " + toHex(publicKey, 32)));
  }
  uint8_t key[32];
  std::string error;
  EXPECT_FALSE(
      readKeyFile(dir.at("missing.key"), KeyKind::kEd25519, key, &error));
  // A failed read names the file in its error text.
  EXPECT_NE(std::string::npos, error.find("missing.key"));
}

}  // namespace
