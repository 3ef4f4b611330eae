// The ISA-L back end. igzip decodes much faster than zlib but in its own
// steps: it reads ahead, buffers output and finds faults at other moments.
// This back end lets it decode ahead into a buffer of its own and hands the
// bytes out in the steps zlib would take: a call yields at most `room`
// bytes, stops where the input block stops, and fails, handing out nothing,
// when the fault lies within the bytes the call would have yielded.
#ifndef PACKAGE_INFLATE_BACKEND_ISAL_H_
#define PACKAGE_INFLATE_BACKEND_ISAL_H_

#include <memory>

#include "package/inflate_backend.h"

// Null when the build has no ISA-L.
std::unique_ptr<InflateBackend> newIsalInflateBackend();

#endif  // PACKAGE_INFLATE_BACKEND_ISAL_H_
