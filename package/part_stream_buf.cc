#include "package/part_stream_buf.h"

PartStreamBuf::PartStreamBuf(std::streambuf* source, bool digestEnabled,
                             std::streambuf* copyTarget)
    : source(source),
      copyTarget(copyTarget),
      activeDigest(&sha1),
      digestEnabled(digestEnabled) {}

void PartStreamBuf::consume(const char*, std::streamsize) {}

PartStreamBuf::pos_type PartStreamBuf::seekoff(off_type, std::ios_base::seekdir,
                                               std::ios_base::openmode) {
  return pos_type(off_type(-1));
}
PartStreamBuf::pos_type PartStreamBuf::seekpos(pos_type,
                                               std::ios_base::openmode) {
  return pos_type(off_type(-1));
}
std::streamsize PartStreamBuf::showmanyc() { return 0; }
std::streamsize PartStreamBuf::xsgetn(char*, std::streamsize) { return 0; }
PartStreamBuf::int_type PartStreamBuf::underflow() { return traits_type::eof(); }
PartStreamBuf::int_type PartStreamBuf::uflow() { return traits_type::eof(); }
PartStreamBuf::int_type PartStreamBuf::pbackfail(int_type) {
  return traits_type::eof();
}
