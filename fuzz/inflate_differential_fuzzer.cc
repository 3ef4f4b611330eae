// Arbitrary bytes read as a zlib stream through both inflate back ends: the
// reader must get the same bytes before end of file and the same verdict,
// however the source cuts its input. Built with ISA-L
// (INSTALLER_INFLATE_BACKEND=isal); without it there is nothing to compare.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "package/inflate_backend.h"
#include "package/inflate_stream_buf.h"

namespace {

// A source that hands out at most `most` bytes per read, as a pipe may.
class ChoppedSource : public std::stringbuf {
 public:
  ChoppedSource(const std::string& bytes, std::streamsize most)
      : std::stringbuf(bytes, std::ios_base::in), most_(most) {}

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    return std::stringbuf::xsgetn(s, n < most_ ? n : most_);
  }

 private:
  std::streamsize most_;
};

struct Trace {
  std::string bytes;
  InflateStreamBuf::Outcome outcome;
  uint32_t produced = 0;
};

Trace traceOf(const std::string& input, InflateBackendKind kind, size_t step,
              std::streamsize most) {
  Trace t;
  ChoppedSource source(input, most);
  InflateStream in(&source, kind);
  std::vector<char> chunk(step);
  while (in.read(chunk.data(), static_cast<std::streamsize>(step)) ||
         in.gcount() > 0) {
    t.bytes.append(chunk.data(), static_cast<size_t>(in.gcount()));
    // Bound the work of highly compressed inputs.
    if (t.bytes.size() > (16u << 20)) break;
  }
  t.outcome = in.buf()->outcome();
  t.produced = in.buf()->produced;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!inflateBackendAvailable(InflateBackendKind::kIsal) || size < 2) return 0;
  // The first byte picks the reader's step, so reads straddle the
  // inflater's blocks in different ways; the second how much input one read
  // of the source yields at most, so blocks end at different bits.
  const size_t step = 1 + data[0] * 37u;
  const std::streamsize most = data[1] < 128 ? 4096 : 1 + (data[1] - 128) * 13;
  const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
  const Trace reference = traceOf(input, InflateBackendKind::kZlib, step, 4096);
  const Trace fast = traceOf(input, InflateBackendKind::kIsal, step, most);
  // A read stopped early leaves the back ends at different points ahead.
  const bool finished =
      reference.outcome != InflateStreamBuf::Outcome::kReading;
  if (fast.bytes != reference.bytes || fast.outcome != reference.outcome ||
      (finished && fast.produced != reference.produced)) {
    std::fprintf(stderr,
                 "back ends differ: zlib read %zu bytes (outcome %d), "
                 "isal %zu (outcome %d)\n",
                 reference.bytes.size(), static_cast<int>(reference.outcome),
                 fast.bytes.size(), static_cast<int>(fast.outcome));
    std::abort();
  }
  return 0;
}
