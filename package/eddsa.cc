/*
 * Checks one Ed25519 signature with libcrypto's one-shot verify, after rejecting key or signature
 * ranges of the wrong size and reversed message ranges. The unique_ptr deleters free the key and
 * context on every return.
 */
#include "package/eddsa.h"

#include <openssl/evp.h>

#include <cstddef>
#include <memory>

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

size_t blobSize(const asn1::blob& b) {
  // A null begin or a reversed range counts as length 0, so it fails the 32- and 64-byte checks.
  if (b.begin == nullptr || b.end < b.begin) return 0;
  return static_cast<size_t>(b.end - b.begin);
}

}  // namespace

namespace eddsa {

int verify(asn1::blob publicKey, asn1::blob message, asn1::blob signature) {
  if (blobSize(publicKey) != 32 || blobSize(signature) != 64) return 0;
  if (message.begin == nullptr && message.end != nullptr) return 0;
  if (message.end < message.begin) return 0;

  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, publicKey.begin, 32));
  if (!key) return 0;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return 0;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) !=
      1)
    return 0;
  static const unsigned char kEmpty[1] = {0};
  // An empty message with a null begin gets a one-byte buffer, so libcrypto sees a non-null
  // pointer with length 0.
  const unsigned char* data = message.begin ? message.begin : kEmpty;
  return EVP_DigestVerify(ctx.get(), signature.begin, 64, data,
                          blobSize(message)) == 1;
}

}  // namespace eddsa
