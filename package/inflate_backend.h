// InflateBackend is the decoder behind InflateStreamBuf: it turns the zlib
// stream of a file archive part into plain bytes, one call at a time. Two
// back ends exist: zlib, built everywhere, and ISA-L's igzip, faster on
// x86-64 and arm64 and chosen by the build where it is found. What a reader
// gets does not depend on the back end or on how the input is cut into
// blocks: every byte that can be decoded before the first fault or the end
// of the input, then the verdict (the stream ended, it is corrupt, or the
// input ran out before its end). How many bytes one call yields, and when
// input is asked for, may differ.
#ifndef PACKAGE_INFLATE_BACKEND_H_
#define PACKAGE_INFLATE_BACKEND_H_

#include <cstddef>
#include <memory>

enum class InflateBackendKind { kZlib, kIsal };

// How one call to InflateBackend::inflate ended.
enum class InflateStatus {
  kOk,         // more may follow, or more input is needed
  kStreamEnd,  // the stream and its checksum are complete
  kError,      // corrupt data, bad checksum or unusable header
};

class InflateBackend {
 public:
  virtual ~InflateBackend() = default;

  // False when the decoder could not be set up; every call then fails.
  virtual bool ready() const = 0;
  // True when the input handed over by feed() is used up, so the caller
  // must fetch the next block before calling inflate() again.
  virtual bool needsInput() const = 0;
  // Hands over the next block of compressed input. The bytes are not copied
  // and must stay in place until needsInput() is true.
  virtual void feed(const char* input, size_t length) = 0;
  // Says that no input will follow, so whatever the input given so far
  // decodes to is due now.
  virtual void endInput() = 0;
  // Inflates into output (room bytes) and stores the number of bytes
  // written in *made. Bytes written by a call that ends the stream or fails
  // are valid: they were decoded before the end or the fault. A call that
  // yields nothing while needsInput() is true waits for input.
  virtual InflateStatus inflate(char* output, size_t room, size_t* made) = 0;
};

// The back end this build uses by default.
InflateBackendKind defaultInflateBackend();
// Whether this build has the given back end.
bool inflateBackendAvailable(InflateBackendKind kind);
const char* inflateBackendName(InflateBackendKind kind);
// A new decoder of the given kind, or null when the build lacks it.
std::unique_ptr<InflateBackend> newInflateBackend(InflateBackendKind kind);

#endif  // PACKAGE_INFLATE_BACKEND_H_
