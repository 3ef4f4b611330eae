// PartStreamBuf sits between a package's source stream and the PackageReader:
// reads stop at the end of the current part, every consumed byte is fed to
// the running digest and copied to the optional copy target, and a byte put
// back is neither digested nor copied again when it is read the second time.
// It has no buffer of its own, so it never reads ahead of what is asked. Its
// fields are the PackageReader's bookkeeping: nothing but the reader that
// owns it (and this class's own tests) touches them.
#ifndef PACKAGE_PART_STREAM_BUF_H_
#define PACKAGE_PART_STREAM_BUF_H_

#include <cstdint>
#include <streambuf>

#include "package/digest.h"

class PartStreamBuf : public std::streambuf {
 public:
  // Neither source nor copyTarget is owned.
  PartStreamBuf(std::streambuf* source, bool digestEnabled,
                std::streambuf* copyTarget);

  // Feeds k bytes just read from source to the digest and the copy target,
  // minus those that were put back and are being read again.
  void consume(const char* bytes, std::streamsize k);
  // Passes over the next n bytes of the part (n at most remaining): by
  // seeking the source forward when neither the digest nor the copy target
  // needs them, else by reading them through both. False when the data ends
  // first.
  bool skip(uint32_t n);
  // Reads up to n bytes of the part straight from the source: they reach the
  // copy target but never the digest (the signature bytes). Returns the
  // number read.
  std::streamsize readUndigested(char* s, std::streamsize n);

  std::streambuf* source;
  uint32_t partStart = 0;   // absolute offset of the current part's content
  uint32_t partLength = 0;  // length of the current part's content
  uint32_t remaining = 0;   // bytes of the part not yet consumed
  std::streambuf* copyTarget;
  SHA1 sha1;
  SHA256 sha256;
  Digest* activeDigest;
  bool digestEnabled;
  uint32_t putbackCount = 0;
  uint8_t digestValue[36] = {};

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  std::streamsize showmanyc() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  int_type underflow() override;
  int_type uflow() override;
  int_type pbackfail(int_type c) override;

 private:
  bool skipByReading(uint32_t n);
};

#endif  // PACKAGE_PART_STREAM_BUF_H_
