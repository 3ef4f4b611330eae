#include "package/inflate_stream_buf.h"

#include <cstring>

namespace {

// Data passed over by a forward seek is inflated into a scratch buffer of at
// most this size.
constexpr std::streamsize kDiscardChunk = 1024;

}  // namespace

InflateStreamBuf::InflateStreamBuf(std::streambuf* source) : source_(source) {
  std::memset(&stream_, 0, sizeof(stream_));
  std::memset(output_, 0, sizeof(output_));
  // inflateInit_ takes the zlib version the caller was compiled against and
  // accepts any release with the same major number, so the headers of the
  // zlib we link with are the right ones to name here.
  initialised_ = inflateInit_(&stream_, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream))) == Z_OK;
  char* start = output_ + kPutbackSize;
  setg(start, start, start);
}

InflateStreamBuf::~InflateStreamBuf() {
  if (initialised_) inflateEnd(&stream_);
}

InflateStreamBuf::int_type InflateStreamBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (!initialised_) return traits_type::eof();

  char* start = output_ + kPutbackSize;
  // Keep the last byte read so that one byte can be put back across the
  // refill.
  const bool keep = gptr() > start;
  if (keep) start[-1] = gptr()[-1];

  uInt made = 0;
  for (;;) {
    if (stream_.avail_in == 0) {
      const std::streamsize got =
          source_->sgetn(input_, static_cast<std::streamsize>(kBlockSize));
      if (got <= 0) return traits_type::eof();
      stream_.next_in = reinterpret_cast<Bytef*>(input_);
      stream_.avail_in = static_cast<uInt>(got);
    }
    stream_.next_out = reinterpret_cast<Bytef*>(start);
    stream_.avail_out = static_cast<uInt>(kBlockSize);
    const int result = inflate(&stream_, Z_PARTIAL_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) return traits_type::eof();
    made = static_cast<uInt>(kBlockSize) - stream_.avail_out;
    produced += made;
    if (made > 0) break;
    // A block of input can be used up without yielding output (block
    // headers, empty flush blocks); only give up when the stream has ended
    // or the part has no more input.
    if (result == Z_STREAM_END || stream_.avail_in != 0) {
      return traits_type::eof();
    }
  }
  setg(keep ? start - 1 : start, start, start + made);
  return traits_type::to_int_type(*gptr());
}

InflateStreamBuf::pos_type InflateStreamBuf::seekoff(
    off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) {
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
    : std::istream(nullptr), buf_(new InflateStreamBuf(source)) {
  rdbuf(buf_);
}

InflateStream::~InflateStream() { delete buf_; }
