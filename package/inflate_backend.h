// InflateBackend is the decoder behind InflateStreamBuf: it turns the zlib
// stream of a file archive part into plain bytes, one call at a time, with
// the call semantics of zlib's inflate() under a partial flush. Two back ends
// exist: zlib, built everywhere, and ISA-L's igzip, faster on x86-64 and
// arm64 and chosen by the build where it is found. Both deliver the same
// bytes in the same calls and fail at the same calls, so a reader cannot
// tell which one it got.
#ifndef PACKAGE_INFLATE_BACKEND_H_
#define PACKAGE_INFLATE_BACKEND_H_

#include <cstddef>
#include <memory>

enum class InflateBackendKind { kZlib, kIsal };

// How one call to InflateBackend::inflate ended.
enum class InflateStatus {
  kOk,         // more may follow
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
  // Inflates into output (room bytes) and stores the number of bytes
  // written in *made. Output written by a call that fails is not valid.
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
