// Helpers for the package stream tests: independent one-shot digests, a
// source buffer that counts what is read from it and can refuse to seek, and
// a parser for inflated file records.
#ifndef TESTS_PACKAGE_STREAM_FIXTURES_H_
#define TESTS_PACKAGE_STREAM_FIXTURES_H_

#include <openssl/evp.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "package/format.h"

namespace stream_fixtures {

inline std::vector<uint8_t> oneShot(const EVP_MD* md,
                                    const std::string& bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &size, md, nullptr);
  return std::vector<uint8_t>(value, value + size);
}
inline std::vector<uint8_t> sha1Of(const std::string& bytes) {
  return oneShot(EVP_sha1(), bytes);
}
inline std::vector<uint8_t> sha256Of(const std::string& bytes) {
  return oneShot(EVP_sha256(), bytes);
}

// A string source that counts the bytes taken from it and, when not
// seekable, refuses every seek like a pipe.
class CountingSource : public std::stringbuf {
 public:
  CountingSource(const std::string& bytes, bool seekable)
      : std::stringbuf(bytes, std::ios_base::in), seekable_(seekable) {}
  uint64_t taken = 0;

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    std::streamsize got = std::stringbuf::xsgetn(s, n);
    if (got > 0) taken += static_cast<uint64_t>(got);
    return got;
  }
  int_type uflow() override {
    int_type c = std::stringbuf::uflow();
    if (c != traits_type::eof()) ++taken;
    return c;
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    if (!seekable_) return pos_type(off_type(-1));
    return std::stringbuf::seekoff(off, dir, which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    if (!seekable_) return pos_type(off_type(-1));
    return std::stringbuf::seekpos(pos, which);
  }

 private:
  bool seekable_;
};

// An output buffer that accepts writes but cannot seek, like a pipe.
class PipeSink : public std::stringbuf {
 protected:
  pos_type seekoff(off_type, std::ios_base::seekdir,
                   std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
  pos_type seekpos(pos_type, std::ios_base::openmode) override {
    return pos_type(off_type(-1));
  }
};

struct ParsedRecord {
  uint16_t mode = 0;
  uint8_t cpuClass = 0;
  std::string name;
  std::string data;
};

// Reads records until a header cannot be read whole. Returns false when a
// name or data read falls short.
inline bool readRecords(std::istream& in, std::vector<ParsedRecord>* out) {
  for (;;) {
    ArchiveRecordHeader header;
    if (readArchiveRecordHeader(in, &header) != RecordHeaderRead::kRead)
      return true;
    ParsedRecord r;
    r.mode = header.mode;
    r.cpuClass = header.cpuClass;
    r.name.resize(header.nameLength);
    in.read(&r.name[0], header.nameLength);
    if (!in) return false;
    r.data.resize(header.size);
    in.read(&r.data[0], header.size);
    if (!in) return false;
    out->push_back(r);
  }
}

}  // namespace stream_fixtures

#endif  // TESTS_PACKAGE_STREAM_FIXTURES_H_
