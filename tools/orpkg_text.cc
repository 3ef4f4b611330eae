/*
 * Formatting helpers that turn package fields into the text orpkg prints. Each one builds its
 * result with snprintf into a small fixed buffer or by appending to a string, and none of them
 * keeps state between calls.
 */
#include "tools/orpkg_text.h"

#include <cstdio>

#include "package/format.h"
#include "repo/package.h"
#include "repo/utc_time.h"
#include "repo/version.h"

// Any type not listed, including negative values, falls through to "unknown".
const char* partTypeName(int32_t type) {
  switch (type) {
    case kPartHeader:
      return "package header";
    case kPartText2:
      return "text 2";
    case kPartDepends:
      return "depends";
    case kPartArchive:
      return "file archive";
    case kPartSignature:
      return "signature";
    case kPartArchitecture:
      return "architecture";
    case kPartConflicts:
      return "conflicts";
    case kPartBundleHeader:
      return "bundle header";
    case kPartProvides:
      return "provides";
    case kPartMemberList:
      return "member list";
    case kPartImage:
      return "image";
    case kPartNote:
      return "note";
    case kPartText24:
      return "text 24";
    case kPartDigestSelector:
      return "digest selector";
    default:
      return "unknown";
  }
}

std::string formatUtc(uint32_t seconds) {
  const UtcTime t = utcFromSeconds(seconds);
  char buffer[64];
  // Every field is zero-padded, so single-digit months, days and times keep a fixed width.
  snprintf(buffer, sizeof(buffer), "%04u-%02u-%02u %02u:%02u:%02u UTC",
           static_cast<unsigned>(t.year), static_cast<unsigned>(t.month),
           static_cast<unsigned>(t.day), static_cast<unsigned>(t.hour),
           static_cast<unsigned>(t.minute), static_cast<unsigned>(t.second));
  return buffer;
}

std::string escapeText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Compared as unsigned, so bytes from 0x80 up are escaped rather than passed through; the
    // UTF-8 bytes C3 A9 come out as \xc3\xa9, and a newline as \x0a.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u >= 0x20 && u < 0x7F) {
      out.push_back(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02x", u);
      out.append(hex);
    }
  }
  return out;
}

std::string formatMode(uint32_t mode) {
  char buffer[16];
  // Only the low 16 bits are shown, as seven octal digits: 0x81A4 gives 0100644.
  snprintf(buffer, sizeof(buffer), "%07o", mode & 0xFFFFu);
  return buffer;
}

std::string formatFlags(uint32_t flags) {
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "0x%08x", flags);
  // Each known flag adds ", word"; substr(2) later drops the first separator, so both known bits
  // give "(boot image, no meta files)".
  std::string words;
  if (flags & kFlagBootImage) words += ", boot image";
  if (flags & kFlagNoMetaFiles) words += ", no meta files";
  // Any set bit outside the two named flags adds "other bits", so unknown bits are never hidden.
  if (flags & ~(kFlagBootImage | kFlagNoMetaFiles)) words += ", other bits";
  if (words.empty()) return buffer;
  return std::string(buffer) + " (" + words.substr(2) + ")";
}

std::string formatVersionWithCode(uint32_t code) {
  char buffer[16];
  // The code is printed zero-padded to eight hex digits after the version text.
  snprintf(buffer, sizeof(buffer), "0x%08x", code);
  return formatVersion(code) + " (" + buffer + ")";
}
