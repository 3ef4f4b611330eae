/*
 * Handles keys and signatures for two schemes. Ed25519 uses libcrypto's EVP raw-key calls. The
 * legacy scheme does its scalar arithmetic modulo L with BIGNUM and its point work with
 * montgomeryLadder, legacyCombine and legacyHash. legacySecretFromBytes turns raw legacy bytes
 * into a normalised secret; generateKey and parseKeyFile both call it, and legacySign refuses any
 * secret it would change. keyFileText produces the key file text, parseKeyFile reads it back, and
 * readKeyFile and writeKeyFile add the file I/O and error messages.
 */
#include "tools/signer.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "package/legacy_hash.h"
#include "package/legacy_signature.h"
#include "repo/file_read_buf.h"

namespace {

// L, the prime order of the base point.
const char kGroupOrderHex[] =
    "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED";
// Passed to montgomeryLadder as the base point's little-endian u-coordinate, so each ladder call
// below yields u([scalar]G).
const uint8_t kBaseU[32] = {9};

// These deleters let unique_ptr free the OpenSSL objects on every early return below.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Bn groupOrder() {
  BIGNUM* l = nullptr;
  // On failure l stays null, so callers get an empty Bn and test it before use.
  BN_hex2bn(&l, kGroupOrderHex);
  return Bn(l);
}

Bn fromLittleEndian(const uint8_t* bytes, size_t length) {
  return Bn(BN_lebin2bn(bytes, static_cast<int>(length), nullptr));
}

bool toLittleEndian(const BIGNUM* n, uint8_t out[32]) {
  // BN_bn2lebinpad fails when n needs more than 32 bytes. A value reduced mod L always fits.
  return BN_bn2lebinpad(n, out, 32) == 32;
}

const char* keyword(KeyKind kind) {
  return kind == KeyKind::kEd25519 ? "ed25519-private" : "legacy-private";
}

// A secret counts as normalised only when normalising it changes nothing: already reduced,
// nonzero, and the even-v choice.
bool isNormalisedLegacySecret(const uint8_t secret[32]) {
  uint8_t normalised[32];
  return legacySecretFromBytes(secret, normalised) &&
         std::memcmp(normalised, secret, 32) == 0;
}

}  // namespace

// Lowercase, two digits per byte, high nibble first; for example, 0x3A gives "3a".
std::string toHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * length);
  for (size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// Either letter case is accepted, but no prefix or separators. For example, "0aFf" with length 2
// gives 0x0A, 0xFF.
bool fromHex(const std::string& hex, uint8_t* bytes, size_t length) {
  if (hex.size() != 2 * length) return false;
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < length; ++i) {
    const int high = value(hex[2 * i]);
    const int low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

bool ed25519PublicKey(const uint8_t seed[32], uint8_t publicKey[32]) {
  // The 32-byte seed is the raw private key, and libcrypto derives the public key from it.
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
  if (!key) return false;
  size_t length = 32;
  return EVP_PKEY_get_raw_public_key(key.get(), publicKey, &length) == 1 &&
         length == 32;
}

bool ed25519Sign(const uint8_t seed[32], const uint8_t* message, size_t length,
                 uint8_t signature[64]) {
  Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!key || !ctx) return false;
  if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    return false;
  // A null message is replaced by a non-null buffer; with length 0, none of its bytes are signed.
  static const uint8_t kEmpty[1] = {0};
  size_t signatureLength = 64;
  return EVP_DigestSign(ctx.get(), signature, &signatureLength,
                        message ? message : kEmpty, length) == 1 &&
         signatureLength == 64;
}

bool legacySecretFromBytes(const uint8_t raw[32], uint8_t secret[32]) {
  Bn order = groupOrder();
  Bn x = fromLittleEndian(raw, 32);
  Bn negated(BN_new());
  BnCtx ctx(BN_CTX_new());
  if (!order || !x || !negated || !ctx) return false;
  // Reduces x into [0, L) in place, so any 32 input bytes are accepted.
  if (BN_nnmod(x.get(), x.get(), order.get(), ctx.get()) != 1) return false;
  if (BN_is_zero(x.get())) return false;
  // L - x is -x mod L. It is nonzero and below L because x is nonzero and reduced.
  if (BN_sub(negated.get(), order.get(), x.get()) != 1) return false;

  uint8_t xBytes[32], negatedBytes[32], publicKey[32];
  if (!toLittleEndian(x.get(), xBytes) ||
      !toLittleEndian(negated.get(), negatedBytes))
    return false;
  montgomeryLadder(xBytes, kBaseU, publicKey);

  // Verifiers take the public key's point P with an even v. P is [x]G or
  // [-x]G; P + [-x]G is the point at infinity (u = 0) exactly in the first
  // case, as the group has odd prime order.
  static const uint8_t kOne[32] = {1};
  uint8_t sum[32];
  if (!legacyCombine(publicKey, kOne, negatedBytes, sum)) return false;
  static const uint8_t kZero[32] = {};
  // A zero u means the public point is [x]G, so x is kept; otherwise L - x is returned.
  std::memcpy(secret, std::memcmp(sum, kZero, 32) == 0 ? xBytes : negatedBytes,
              32);
  return true;
}

void legacyPublicKeyOf(const uint8_t secret[32], uint8_t publicKey[32]) {
  // No normalisation check here. [x]G and [-x]G share a u-coordinate, so the result is the same
  // for either choice.
  montgomeryLadder(secret, kBaseU, publicKey);
}

bool legacySign(const uint8_t secret[32], const uint8_t digest[20],
                uint8_t signature[68]) {
  // Only a normalised secret matches the point verifiers take from the public key, and the signing
  // equation below relies on that point.
  if (!isNormalisedLegacySecret(secret)) return false;

  // Nonce r = SHA-512(secret || digest) mod L: unpredictable without the
  // secret, and never reused for two different digests.
  uint8_t seedInput[32 + kLegacyDigestSize];
  std::memcpy(seedInput, secret, 32);
  std::memcpy(seedInput + 32, digest, kLegacyDigestSize);
  uint8_t nonceHash[64];
  unsigned int nonceLength = 0;
  if (EVP_Digest(seedInput, sizeof seedInput, nonceHash, &nonceLength,
                 EVP_sha512(), nullptr) != 1)
    return false;

  Bn order = groupOrder();
  // The 64-byte hash is read little-endian and reduced mod L on the next lines.
  Bn r = fromLittleEndian(nonceHash, sizeof nonceHash);
  Bn x = fromLittleEndian(secret, 32);
  Bn s(BN_new());
  BnCtx ctx(BN_CTX_new());
  if (!order || !r || !x || !s || !ctx) return false;
  if (BN_nnmod(r.get(), r.get(), order.get(), ctx.get()) != 1) return false;
  // A zero nonce is replaced by 1 so that [r]G is never the point at infinity.
  if (BN_is_zero(r.get()) && BN_one(r.get()) != 1) return false;

  // R = u([r]G), e = legacyHash(R) truncated, k from digest and e; then
  // s = (r - k) / x makes [s]P + [k]G = [r]G.
  uint8_t rBytes[32], point[32], hash[kLegacyHashSize], k[32];
  if (!toLittleEndian(r.get(), rBytes)) return false;
  montgomeryLadder(rBytes, kBaseU, point);
  legacyHash(point, sizeof point, hash);
  const uint8_t* challenge = hash;
  legacyChallengeScalar(digest, challenge, k);

  Bn kValue = fromLittleEndian(k, 32);
  // x is nonzero mod the prime L, so an inverse exists; a null result can only come from a
  // libcrypto failure.
  Bn xInverse(BN_mod_inverse(nullptr, x.get(), order.get(), ctx.get()));
  if (!kValue || !xInverse) return false;
  if (BN_mod_sub(s.get(), r.get(), kValue.get(), order.get(), ctx.get()) != 1 ||
      BN_mod_mul(s.get(), s.get(), xInverse.get(), order.get(), ctx.get()) != 1)
    return false;

  // Zero prefix, then the truncated hash of R as the challenge, then s as 32 little-endian bytes
  // at the response offset.
  std::memset(signature, 0, kLegacyChallengeOffset);
  std::memcpy(signature + kLegacyChallengeOffset, challenge,
              kLegacyChallengeSize);
  return toLittleEndian(s.get(), signature + kLegacyResponseOffset);
}

bool generateKey(KeyKind kind, uint8_t key[32]) {
  // Ed25519 takes any 32 random bytes on the first draw. Legacy keys redraw, up to 8 times, when
  // the bytes reduce to zero mod L.
  for (int attempt = 0; attempt < 8; ++attempt) {
    uint8_t raw[32];
    if (RAND_bytes(raw, sizeof raw) != 1) return false;
    if (kind == KeyKind::kEd25519) {
      std::memcpy(key, raw, 32);
      return true;
    }
    if (legacySecretFromBytes(raw, key)) return true;
  }
  return false;
}

bool publicKeyOf(KeyKind kind, const uint8_t key[32], uint8_t publicKey[32]) {
  if (kind == KeyKind::kEd25519) return ed25519PublicKey(key, publicKey);
  legacyPublicKeyOf(key, publicKey);
  return true;
}

std::string keyFileText(KeyKind kind, const uint8_t key[32]) {
  uint8_t publicKey[32];
  std::string text =
      kind == KeyKind::kEd25519
          ? "# orpkg Ed25519 private key (32-byte seed, hex). Keep it secret.\n"
          : "# orpkg legacy private key (secret scalar, little-endian hex). "
            "Keep it secret.\n";
  // The public-key comment is left out when it cannot be derived; parseKeyFile needs only the key
  // line.
  if (publicKeyOf(kind, key, publicKey))
    text += "# public key " + toHex(publicKey, 32) + "\n";
  text += std::string(keyword(kind)) + " " + toHex(key, 32) + "\n";
  return text;
}

bool parseKeyFile(const std::string& text, KeyKind kind, uint8_t key[32],
                  std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  bool found = false;
  while (std::getline(lines, line)) {
    ++lineNumber;
    // Trailing CR, spaces and tabs are stripped, so files with CRLF line ends parse.
    while (!line.empty() &&
           (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    if (word != "ed25519-private" && word != "legacy-private") {
      *error = "line " + std::to_string(lineNumber) + ": not a key line";
      return false;
    }
    // Checked before duplicates, so a second line of the wrong kind reports the kind mismatch.
    if (word != keyword(kind)) {
      *error = "line " + std::to_string(lineNumber) + ": " + word +
               " is not the kind of key wanted here (" + keyword(kind) + ")";
      return false;
    }
    if (found) {
      *error = "line " + std::to_string(lineNumber) + ": more than one key";
      return false;
    }
    uint8_t raw[32];
    // Everything after the first space goes to fromHex as it is, so exactly one space and 64 hex
    // digits must follow the keyword.
    if (space == std::string::npos ||
        !fromHex(line.substr(space + 1), raw, sizeof raw)) {
      *error = "line " + std::to_string(lineNumber) +
               ": the key must be 64 hex digits";
      return false;
    }
    if (kind == KeyKind::kLegacy) {
      // The stored secret may be L - x rather than the value written in the file.
      if (!legacySecretFromBytes(raw, key)) {
        *error = "line " + std::to_string(lineNumber) +
                 ": the legacy key is zero modulo the group order";
        return false;
      }
    } else {
      std::memcpy(key, raw, 32);
    }
    found = true;
  }
  if (!found) {
    *error = std::string("no ") + keyword(kind) + " line";
    return false;
  }
  return true;
}

bool readKeyFile(const std::string& path, KeyKind kind, uint8_t key[32],
                 std::string* error) {
  FileReadBuf file(path);
  if (!file.isOpen()) {
    *error =
        "cannot open key file " + path + ": " + std::strerror(file.error());
    return false;
  }
  std::ostringstream text;
  // Streams every byte of the file buffer into the string.
  text << &file;
  std::string why;
  if (!parseKeyFile(text.str(), kind, key, &why)) {
    *error = "key file " + path + ": " + why;
    return false;
  }
  return true;
}

bool writeKeyFile(const std::string& path, KeyKind kind, const uint8_t key[32],
                  std::string* error) {
  // The mode given to open applies only when the file is created and is reduced by the umask.
  // fchmod then sets 0600 for an existing file too.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    *error = "cannot create key file " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = keyFileText(kind, key);
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // A write interrupted by a signal is retried. Partial writes continue from done.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // errno is saved before close, so the message reports the write failure; close's errno is used
  // only when nothing was saved.
  const int savedErrno = errno;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    *error = "cannot write key file " + path + ": " +
             std::strerror(savedErrno ? savedErrno : errno);
    return false;
  }
  return true;
}
