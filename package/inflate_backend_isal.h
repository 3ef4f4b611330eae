// The ISA-L back end. igzip decodes much faster than zlib but is laxer: it
// takes some block headers zlib refuses (incomplete codes), writes ahead of
// a fault, and holds back the last symbols of its input until more comes.
// So zlib keeps the parts where the verdict is made and igzip only decodes
// the bodies of Huffman-coded blocks:
//  - zlib reads every block header (and decodes stored blocks), so a header
//    is accepted or refused exactly as zlib does;
//  - igzip then reads the same header again and decodes the body, stopping
//    at the end of the block;
//  - when igzip fails, or the input ends inside a body, zlib, still parked
//    after that block's header with the history before it, decodes the
//    block again from the input kept since the block began, and takes over
//    for the rest of the stream; it finds the fault or the cut exactly.
// The Adler-32 trailer is checked here. Intact streams pay for one extra
// header parse and two 32 KiB history copies per block.
#ifndef PACKAGE_INFLATE_BACKEND_ISAL_H_
#define PACKAGE_INFLATE_BACKEND_ISAL_H_

#include <memory>

#include "package/inflate_backend.h"

// Null when the build has no ISA-L.
std::unique_ptr<InflateBackend> newIsalInflateBackend();

#endif  // PACKAGE_INFLATE_BACKEND_ISAL_H_
