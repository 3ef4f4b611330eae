#include "package/inflate_stream_buf.h"

#include <cstring>

InflateStreamBuf::InflateStreamBuf(std::streambuf* source) : source_(source) {
  std::memset(&stream_, 0, sizeof(stream_));
  char* start = output_ + kPutbackSize;
  setg(start, start, start);
}

InflateStreamBuf::~InflateStreamBuf() {}

InflateStreamBuf::pos_type InflateStreamBuf::seekoff(off_type,
                                                     std::ios_base::seekdir,
                                                     std::ios_base::openmode) {
  return pos_type(off_type(-1));
}

InflateStreamBuf::pos_type InflateStreamBuf::seekpos(pos_type,
                                                     std::ios_base::openmode) {
  return pos_type(off_type(-1));
}

InflateStreamBuf::int_type InflateStreamBuf::underflow() {
  return traits_type::eof();
}

InflateStream::InflateStream(std::streambuf* source)
    : std::istream(nullptr), buf_(new InflateStreamBuf(source)) {
  rdbuf(buf_);
}

InflateStream::~InflateStream() { delete buf_; }
