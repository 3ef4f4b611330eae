#include "tools/orpkg_text.h"

#include <cstdio>
#include <ctime>

#include "package/package_reader.h"
#include "repo/package.h"
#include "repo/version.h"

const char* partTypeName(int32_t type) {
  switch (type) {
    case kPartHeader: return "package header";
    case kPartText2: return "text 2";
    case kPartDepends: return "depends";
    case kPartArchive: return "file archive";
    case kPartSignature: return "signature";
    case kPartArchitecture: return "architecture";
    case kPartConflicts: return "conflicts";
    case kPartBundleHeader: return "bundle header";
    case kPartProvides: return "provides";
    case kPartMemberList: return "member list";
    case kPartImage: return "image";
    case kPartNote: return "note";
    case kPartText24: return "text 24";
    case kPartDigestSelector: return "digest selector";
    default: return "unknown";
  }
}

std::string formatUtc(uint32_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm parts;
  char buffer[64];
  if (gmtime_r(&t, &parts) == nullptr ||
      strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    snprintf(buffer, sizeof(buffer), "%u seconds", seconds);
  }
  return buffer;
}

std::string escapeText(const std::string& text) {
  std::string out;
  for (const char c : text) {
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
  snprintf(buffer, sizeof(buffer), "%07o", mode & 0xFFFFu);
  return buffer;
}

std::string formatFlags(uint32_t flags) {
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "0x%08x", flags);
  std::string words;
  if (flags & kFlagBootImage) words += ", boot image";
  if (flags & kFlagNoMetaFiles) words += ", no meta files";
  if (flags & ~(kFlagBootImage | kFlagNoMetaFiles)) words += ", other bits";
  if (words.empty()) return buffer;
  return std::string(buffer) + " (" + words.substr(2) + ")";
}

std::string formatVersionWithCode(uint32_t code) {
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "0x%08x", code);
  return formatVersion(code) + " (" + buffer + ")";
}

std::string toHex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool fromHex(const std::string& text, uint8_t* out, size_t length) {
  if (text.size() != 2 * length) return false;
  for (size_t i = 0; i < length; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}
