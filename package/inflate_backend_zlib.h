// The zlib back end: a thin wrapper of one z_stream, and the reference for
// what the other back end must decode.
#ifndef PACKAGE_INFLATE_BACKEND_ZLIB_H_
#define PACKAGE_INFLATE_BACKEND_ZLIB_H_

#include <zlib.h>

#include "package/inflate_backend.h"

class ZlibInflateBackend : public InflateBackend {
 public:
  ZlibInflateBackend();
  ~ZlibInflateBackend() override;  // ends the zlib stream
  ZlibInflateBackend(const ZlibInflateBackend&) = delete;
  ZlibInflateBackend& operator=(const ZlibInflateBackend&) = delete;

  bool ready() const override { return initialised_; }
  bool needsInput() const override { return stream_.avail_in == 0; }
  void feed(const char* input, size_t length) override;
  // zlib decodes all it can from each block as it comes: nothing is held.
  void endInput() override {}
  InflateStatus inflate(char* output, size_t room, size_t* made) override;

 private:
  z_stream stream_;
  bool initialised_ = false;
};

#endif  // PACKAGE_INFLATE_BACKEND_ZLIB_H_
