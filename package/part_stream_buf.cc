#include "package/part_stream_buf.h"

#include <algorithm>

namespace {

// Skipped bytes that must be digested or copied are read in chunks of this
// size, so a long part never needs more memory than one chunk.
constexpr uint32_t kSkipChunk = 16384;

// The smaller of n (not negative) and the bytes left in the part, compared
// as unsigned numbers: where std::streamsize has 32 bits, a part of 2 GiB or
// more does not fit it, and a cast would turn its length negative.
std::streamsize boundedByPart(std::streamsize n, uint32_t remaining) {
  return static_cast<uint64_t>(n) < remaining
             ? n
             : static_cast<std::streamsize>(remaining);
}

}  // namespace

PartStreamBuf::PartStreamBuf(std::streambuf* source, bool digestEnabled,
                             std::streambuf* copyTarget)
    : source(source),
      copyTarget(copyTarget),
      activeDigest(&sha1),
      digestEnabled(digestEnabled) {}

void PartStreamBuf::consume(const char* bytes, std::streamsize k) {
  if (k <= 0) return;
  const uint64_t count = static_cast<uint64_t>(k);
  if (putbackCount > count) {
    // Every byte of this read was put back earlier and is already digested
    // and copied.
    putbackCount -= static_cast<uint32_t>(count);
    return;
  }
  const char* fresh = bytes + putbackCount;
  const std::streamsize n = k - static_cast<std::streamsize>(putbackCount);
  putbackCount = 0;
  if (n == 0) return;
  if (copyTarget != nullptr) copyTarget->sputn(fresh, n);
  if (digestEnabled) activeDigest->update(fresh, static_cast<size_t>(n));
}

std::streamsize PartStreamBuf::xsgetn(char* s, std::streamsize n) {
  if (remaining == 0 || n <= 0) return 0;
  const std::streamsize want = boundedByPart(n, remaining);
  const std::streamsize k = source->sgetn(s, want);
  if (k <= 0) return 0;
  consume(s, k);
  remaining -= static_cast<uint32_t>(k);
  return k;
}

PartStreamBuf::int_type PartStreamBuf::uflow() {
  if (remaining == 0) return traits_type::eof();
  const int_type c = source->sbumpc();
  if (traits_type::eq_int_type(c, traits_type::eof())) return c;
  --remaining;
  if (putbackCount > 0) {
    --putbackCount;
    return c;
  }
  const char byte = traits_type::to_char_type(c);
  if (digestEnabled) activeDigest->update(&byte, 1);
  if (copyTarget != nullptr) copyTarget->sputc(byte);
  return c;
}

PartStreamBuf::int_type PartStreamBuf::underflow() {
  if (remaining == 0) return traits_type::eof();
  return source->sgetc();
}

std::streamsize PartStreamBuf::showmanyc() {
  const std::streamsize available = source->in_avail();
  if (available <= 0) return available;
  return boundedByPart(available, remaining);
}

PartStreamBuf::int_type PartStreamBuf::pbackfail(int_type c) {
  if (remaining == partLength) return traits_type::eof();
  // Only bytes that went to the digest or the copy target need to be kept
  // from going there twice.
  const bool counted = digestEnabled || copyTarget != nullptr;
  if (counted) ++putbackCount;
  const int_type result = traits_type::eq_int_type(c, traits_type::eof())
                              ? source->sungetc()
                              : source->sputbackc(traits_type::to_char_type(c));
  if (traits_type::eq_int_type(result, traits_type::eof())) {
    if (counted) --putbackCount;
    return result;
  }
  ++remaining;
  return result;
}

PartStreamBuf::pos_type PartStreamBuf::seekoff(off_type off,
                                               std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
  off_type position;
  if (dir == std::ios_base::beg) {
    position = off;
  } else if (dir == std::ios_base::cur) {
    position = off + static_cast<off_type>(partLength - remaining);
  } else {
    return pos_type(off_type(-1));
  }
  return seekpos(pos_type(position), which);
}

PartStreamBuf::pos_type PartStreamBuf::seekpos(pos_type pos,
                                               std::ios_base::openmode) {
  const off_type p = off_type(pos);
  if (p < 0 || p > static_cast<off_type>(partLength)) {
    return pos_type(off_type(-1));
  }
  const uint32_t target = partLength - static_cast<uint32_t>(p);
  if (target == remaining) return pos;

  if (!digestEnabled && copyTarget == nullptr) {
    const off_type absolute = static_cast<off_type>(partStart) + p;
    if (source->pubseekpos(pos_type(absolute), std::ios_base::in) ==
        pos_type(absolute)) {
      remaining = target;
      putbackCount = 0;
      return pos;
    }
  }
  // Without a seekable source, or when every byte must reach the digest and
  // the copy target, the only way is forward, reading what lies between.
  if (target > remaining || !skipByReading(remaining - target)) {
    return pos_type(off_type(-1));
  }
  return pos;
}

bool PartStreamBuf::skip(uint32_t n) {
  if (n == 0) return true;
  if (!digestEnabled && copyTarget == nullptr) {
    const pos_type moved = source->pubseekoff(
        static_cast<off_type>(n), std::ios_base::cur, std::ios_base::in);
    if (moved != pos_type(off_type(-1))) {
      remaining -= n;
      putbackCount = 0;
      return true;
    }
  }
  return skipByReading(n);
}

bool PartStreamBuf::skipByReading(uint32_t n) {
  char chunk[kSkipChunk];
  const uint32_t target = remaining - n;
  while (remaining > target) {
    const uint32_t step = std::min(remaining - target, kSkipChunk);
    if (xsgetn(chunk, step) <= 0) return false;
  }
  return true;
}

std::streamsize PartStreamBuf::readUndigested(char* s, std::streamsize n) {
  if (remaining == 0 || n <= 0) return 0;
  const std::streamsize got = source->sgetn(s, boundedByPart(n, remaining));
  if (got <= 0) return 0;
  if (copyTarget != nullptr) copyTarget->sputn(s, got);
  remaining -= static_cast<uint32_t>(got);
  return got;
}
