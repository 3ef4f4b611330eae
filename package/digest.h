// The running digests the part stream feeds: SHA-1 and SHA-256 with update
// and finish, where finish leaves the object ready for a new digest. Backed by
// libcrypto.
#ifndef PACKAGE_DIGEST_H_
#define PACKAGE_DIGEST_H_

#include <cstddef>
#include <cstdint>

class Digest {
 public:
  virtual ~Digest() = default;
  virtual void update(const void* data, size_t length) = 0;
  // Writes size() bytes to out and restarts.
  virtual void finish(uint8_t* out) = 0;
  virtual size_t size() const = 0;
};

class SHA1 : public Digest {
 public:
  SHA1();
  ~SHA1() override;
  SHA1(const SHA1&) = delete;
  SHA1& operator=(const SHA1&) = delete;
  void update(const void* data, size_t length) override;
  void finish(uint8_t* out) override;
  size_t size() const override { return 20; }

 private:
  void* ctx_;  // EVP_MD_CTX
};

class SHA256 : public Digest {
 public:
  SHA256();
  ~SHA256() override;
  SHA256(const SHA256&) = delete;
  SHA256& operator=(const SHA256&) = delete;
  void update(const void* data, size_t length) override;
  void finish(uint8_t* out) override;
  size_t size() const override { return 32; }

 private:
  void* ctx_;  // EVP_MD_CTX
};

#endif  // PACKAGE_DIGEST_H_
