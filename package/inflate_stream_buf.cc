#include "package/inflate_stream_buf.h"

#include <cstring>

namespace {

// Data passed over by a forward seek is inflated into a scratch buffer of at
// most this size.
constexpr std::streamsize kDiscardChunk = 1024;

}  // namespace

InflateStreamBuf::InflateStreamBuf(std::streambuf* source)
    : InflateStreamBuf(source, defaultInflateBackend()) {}

InflateStreamBuf::InflateStreamBuf(std::streambuf* source,
                                   InflateBackendKind backend)
    : source_(source), backend_(newInflateBackend(backend)) {
  std::memset(output_, 0, sizeof(output_));
  char* start = output_ + kPutbackSize;
  setg(start, start, start);
}

InflateStreamBuf::~InflateStreamBuf() = default;

InflateStreamBuf::int_type InflateStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (outcome_ != Outcome::kReading) return traits_type::eof();
  if (!backend_ || !backend_->ready()) return finish(Outcome::kCorrupt);
  if (verdict_ == InflateStatus::kStreamEnd) return finish(Outcome::kStreamEnd);
  if (verdict_ == InflateStatus::kError) return finish(Outcome::kCorrupt);

  char* start = output_ + kPutbackSize;
  // Keep the last byte read so that one byte can be put back across the
  // refill.
  const bool keep = gptr() > start;
  if (keep) start[-1] = gptr()[-1];

  size_t made = 0;
  for (;;) {
    if (backend_->needsInput() && !sourceDry_) {
      const std::streamsize got =
          source_->sgetn(input_, static_cast<std::streamsize>(kBlockSize));
      if (got > 0) {
        backend_->feed(input_, static_cast<size_t>(got));
      } else {
        sourceDry_ = true;
        backend_->endInput();
      }
    }
    verdict_ = backend_->inflate(start, kBlockSize, &made);
    produced += static_cast<uint32_t>(made);
    if (made > 0) break;
    if (verdict_ == InflateStatus::kStreamEnd)
      return finish(Outcome::kStreamEnd);
    if (verdict_ == InflateStatus::kError) return finish(Outcome::kCorrupt);
    // A block of input can be used up without yielding output (block
    // headers, empty flush blocks); only give up when the part has no more
    // input for a decoder that waits for some.
    if (sourceDry_ && backend_->needsInput()) return finish(Outcome::kCutShort);
  }
  setg(keep ? start - 1 : start, start, start + made);
  return traits_type::to_int_type(*gptr());
}

InflateStreamBuf::int_type InflateStreamBuf::finish(Outcome outcome) {
  outcome_ = outcome;
  return traits_type::eof();
}

InflateStreamBuf::pos_type InflateStreamBuf::seekoff(off_type off,
                                                     std::ios_base::seekdir dir,
                                                     std::ios_base::openmode) {
  if (dir != std::ios_base::cur || off < 0) return pos_type(off_type(-1));
  char scratch[kDiscardChunk];
  off_type left = off;
  while (left > 0) {
    const std::streamsize want = left < kDiscardChunk
                                     ? static_cast<std::streamsize>(left)
                                     : kDiscardChunk;
    const std::streamsize got = sgetn(scratch, want);
    if (got != want) return pos_type(off_type(-1));
    left -= got;
  }
  // The position is the count of inflated bytes handed out so far.
  return pos_type(off_type(produced) - off_type(egptr() - gptr()));
}

InflateStreamBuf::pos_type InflateStreamBuf::seekpos(pos_type,
                                                     std::ios_base::openmode) {
  return pos_type(off_type(-1));
}

InflateStream::InflateStream(std::streambuf* source)
    : InflateStream(source, defaultInflateBackend()) {}

InflateStream::InflateStream(std::streambuf* source, InflateBackendKind backend)
    : std::istream(nullptr), buf_(new InflateStreamBuf(source, backend)) {
  rdbuf(buf_);
}

InflateStream::~InflateStream() { delete buf_; }
