// InflateStreamBuf inflates the zlib stream of a file archive part so that
// file records can be read as plain bytes. Its source is the reader's
// PartStreamBuf, so compressed input never comes from beyond the part. Input
// is taken in blocks of 4096 bytes and inflated into a 4096-byte get area with
// one byte of put-back kept across refills. Every byte decoded before a
// fault or before the part runs out is delivered; corrupt data, and the end
// of the part or of the zlib stream, all then read as end of file (outcome()
// tells them apart). The decoding itself is done by an InflateBackend; which
// one does not change what is read.
#ifndef PACKAGE_INFLATE_STREAM_BUF_H_
#define PACKAGE_INFLATE_STREAM_BUF_H_

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

#include "package/inflate_backend.h"

class InflateStreamBuf : public std::streambuf {
 public:
  // source is not owned and must outlive this buffer.
  explicit InflateStreamBuf(std::streambuf* source);
  // Decodes with the given back end, which this build must have.
  InflateStreamBuf(std::streambuf* source, InflateBackendKind backend);
  ~InflateStreamBuf() override;
  InflateStreamBuf(const InflateStreamBuf&) = delete;
  InflateStreamBuf& operator=(const InflateStreamBuf&) = delete;

  // How reading ended; kReading until end of file has been read.
  enum class Outcome { kReading, kStreamEnd, kCorrupt, kCutShort };
  Outcome outcome() const { return outcome_; }

  // Total inflated bytes delivered into the output buffer so far.
  uint32_t produced = 0;

 protected:
  // Only a forward seek relative to the current position is supported: it
  // reads and discards the bytes in between.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
  int_type underflow() override;

 private:
  int_type finish(Outcome outcome);

  static constexpr size_t kPutbackSize = 16;
  static constexpr size_t kBlockSize = 4096;

  std::streambuf* source_;
  std::unique_ptr<InflateBackend> backend_;
  bool sourceDry_ = false;  // the source has no more input
  // The verdict of the back end's last call, kept while its bytes are read.
  InflateStatus verdict_ = InflateStatus::kOk;
  Outcome outcome_ = Outcome::kReading;
  // The put-back area lies directly in front of the output buffer.
  char output_[kPutbackSize + kBlockSize];
  char input_[kBlockSize];
};

// An input stream over an InflateStreamBuf that it owns.
class InflateStream : public std::istream {
 public:
  explicit InflateStream(std::streambuf* source);
  InflateStream(std::streambuf* source, InflateBackendKind backend);
  ~InflateStream() override;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  InflateStreamBuf* buf() const { return buf_; }

 private:
  InflateStreamBuf* buf_;  // owned
};

#endif  // PACKAGE_INFLATE_STREAM_BUF_H_
