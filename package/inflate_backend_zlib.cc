#include "package/inflate_backend_zlib.h"

#include <cstring>

ZlibInflateBackend::ZlibInflateBackend() {
  std::memset(&stream_, 0, sizeof(stream_));
  // inflateInit_ takes the zlib version the caller was compiled against and
  // accepts any release with the same major number, so the headers of the
  // zlib we link with are the right ones to name here.
  initialised_ = inflateInit_(&stream_, ZLIB_VERSION,
                              static_cast<int>(sizeof(z_stream))) == Z_OK;
}

ZlibInflateBackend::~ZlibInflateBackend() {
  if (initialised_) inflateEnd(&stream_);
}

void ZlibInflateBackend::feed(const char* input, size_t length) {
  stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
  stream_.avail_in = static_cast<uInt>(length);
}

InflateStatus ZlibInflateBackend::inflate(char* output, size_t room,
                                          size_t* made) {
  *made = 0;
  if (!initialised_) return InflateStatus::kError;
  stream_.next_out = reinterpret_cast<Bytef*>(output);
  stream_.avail_out = static_cast<uInt>(room);
  const int result = ::inflate(&stream_, Z_PARTIAL_FLUSH);
  // What zlib wrote before finding a fault is sound; it stops at the fault.
  *made = room - stream_.avail_out;
  if (result == Z_STREAM_END) return InflateStatus::kStreamEnd;
  // No progress possible: input is needed.
  if (result == Z_OK || result == Z_BUF_ERROR) return InflateStatus::kOk;
  return InflateStatus::kError;
}
