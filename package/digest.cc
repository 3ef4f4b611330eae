/*
 * Wraps libcrypto digest contexts behind the Digest interface. SHA1 and SHA256 differ only in
 * algorithm and output size, and share helpers that tolerate a null context.
 */
#include "package/digest.h"

#include <openssl/evp.h>

namespace {

EVP_MD_CTX* newContext(const EVP_MD* md) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // If allocation fails, the null context is kept. Update then does nothing and finish writes
  // zeros.
  if (ctx != nullptr) EVP_DigestInit_ex(ctx, md, nullptr);
  return ctx;
}

void updateContext(void* ctx, const void* data, size_t length) {
  if (ctx != nullptr && length > 0) {
    EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), data, length);
  }
}

// Finishing leaves the context ready for a new digest, which is what the part
// stream relies on when one package ends and the next begins.
void finishContext(void* ctx, const EVP_MD* md, uint8_t* out, size_t size) {
  EVP_MD_CTX* c = static_cast<EVP_MD_CTX*>(ctx);
  unsigned int written = 0;
  // Zero-filled so that a null context still yields defined output bytes.
  uint8_t value[EVP_MAX_MD_SIZE] = {};
  if (c != nullptr) {
    EVP_DigestFinal_ex(c, value, &written);
    EVP_DigestInit_ex(c, md, nullptr);
  }
  // The size comes from the calling class (20 or 32) and matches what the final step wrote for
  // that algorithm.
  for (size_t i = 0; i < size; ++i) out[i] = value[i];
}

}  // namespace

SHA1::SHA1() : ctx_(newContext(EVP_sha1())) {}
SHA1::~SHA1() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void SHA1::update(const void* data, size_t length) {
  updateContext(ctx_, data, length);
}
void SHA1::finish(uint8_t* out) { finishContext(ctx_, EVP_sha1(), out, 20); }

SHA256::SHA256() : ctx_(newContext(EVP_sha256())) {}
SHA256::~SHA256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void SHA256::update(const void* data, size_t length) {
  updateContext(ctx_, data, length);
}
void SHA256::finish(uint8_t* out) {
  finishContext(ctx_, EVP_sha256(), out, 32);
}
