/*
 * Checks names from an untrusted package before they become flash paths or text lines: a package
 * name must be a single path component, while an archive name may hold slashes but no ".."
 * component.
 */
#include "package/package_names.h"

namespace {

// Blanks and control bytes cannot be carried by the blank-separated,
// line-based files on flash.
bool hasUnsafeByte(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

bool isUsablePackageName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string::npos) return false;
  return !hasUnsafeByte(name);
}

bool isUsableArchiveName(const std::string& name) {
  if (name.empty() || hasUnsafeByte(name)) return false;
  size_t start = 0;
  // Using <= visits the final component even when it is empty after a trailing slash; "a/.."
  // splits into "a" and "..", and the second is refused.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2)
      return false;
    start = end + 1;
  }
  return true;
}
