// Arbitrary bytes read as a zlib stream through both inflate back ends: the
// reader must get the same bytes before end of file, in the same reads, and
// the inflater must take the same input from its source. Built with ISA-L
// (INSTALLER_INFLATE_BACKEND=isal); without it there is nothing to compare.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "package/inflate_backend.h"
#include "package/inflate_stream_buf.h"

namespace {

// A source that counts what the inflater takes from it.
class CountingSource : public std::stringbuf {
 public:
  explicit CountingSource(const std::string& bytes)
      : std::stringbuf(bytes, std::ios_base::in) {}
  uint64_t taken = 0;

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    const std::streamsize got = std::stringbuf::xsgetn(s, n);
    if (got > 0) taken += static_cast<uint64_t>(got);
    return got;
  }
};

struct Trace {
  std::string bytes;
  std::vector<uint64_t> taken;
  uint32_t produced = 0;
};

Trace traceOf(const std::string& input, InflateBackendKind kind, size_t step) {
  Trace t;
  CountingSource source(input);
  InflateStream in(&source, kind);
  std::vector<char> chunk(step);
  while (in.read(chunk.data(), static_cast<std::streamsize>(step)) ||
         in.gcount() > 0) {
    t.bytes.append(chunk.data(), static_cast<size_t>(in.gcount()));
    t.taken.push_back(source.taken);
    // Bound the work of highly compressed inputs.
    if (t.bytes.size() > (16u << 20)) break;
  }
  t.taken.push_back(source.taken);
  t.produced = in.buf()->produced;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!inflateBackendAvailable(InflateBackendKind::kIsal) || size == 0) return 0;
  // The first byte picks the reader's step, so reads straddle the
  // inflater's blocks in different ways.
  const size_t step = 1 + data[0] * 37u;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const Trace reference = traceOf(input, InflateBackendKind::kZlib, step);
  const Trace fast = traceOf(input, InflateBackendKind::kIsal, step);
  if (fast.bytes != reference.bytes || fast.taken != reference.taken ||
      fast.produced != reference.produced) {
    std::fprintf(stderr, "back ends differ: zlib read %zu bytes, isal %zu\n",
                 reference.bytes.size(), fast.bytes.size());
    std::abort();
  }
  return 0;
}
