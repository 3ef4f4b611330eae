/*
 * Maps each back-end kind to what this build holds. INSTALLER_HAVE_ISAL decides at compile time
 * whether ISA-L is available and the default; zlib is always available.
 */
#include "package/inflate_backend.h"

#include "package/inflate_backend_isal.h"
#include "package/inflate_backend_zlib.h"

InflateBackendKind defaultInflateBackend() {
#ifdef INSTALLER_HAVE_ISAL
  return InflateBackendKind::kIsal;
#else
  return InflateBackendKind::kZlib;
#endif
}

bool inflateBackendAvailable(InflateBackendKind kind) {
  if (kind == InflateBackendKind::kZlib) return true;
#ifdef INSTALLER_HAVE_ISAL
  return true;
#else
  return false;
#endif
}

const char* inflateBackendName(InflateBackendKind kind) {
  // Any kind other than kIsal is named "zlib".
  return kind == InflateBackendKind::kIsal ? "isal" : "zlib";
}

std::unique_ptr<InflateBackend> newInflateBackend(InflateBackendKind kind) {
  if (kind == InflateBackendKind::kZlib) {
    return std::unique_ptr<InflateBackend>(new ZlibInflateBackend());
  }
  // Without INSTALLER_HAVE_ISAL, newIsalInflateBackend returns null, which is how a missing back
  // end reaches the caller.
  return newIsalInflateBackend();
}
