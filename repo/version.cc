#include "repo/version.h"

#include <cstdio>

namespace {

constexpr uint32_t kStageAlpha = 'a';
constexpr uint32_t kStageBeta = 'b';
constexpr uint32_t kStageCandidate = 'c';
constexpr uint32_t kStageFinal = 'f';

const char* stageWord(uint32_t stage) {
  switch (stage) {
    case kStageAlpha:
      return "alpha";
    case kStageBeta:
      return "beta";
    case kStageCandidate:
      return "rc";
    default:
      return "";
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one decimal number of 0-255 at text[*pos]. Leading zeros are
// accepted; a value above 255 is rejected before it can overflow.
bool readNumber(const std::string& text, size_t* pos, uint32_t* value,
                const char* what, std::string* error) {
  size_t i = *pos;
  if (i >= text.size() || !isDigit(text[i])) {
    *error = std::string("expected a ") + what + " number";
    return false;
  }
  uint32_t v = 0;
  while (i < text.size() && isDigit(text[i])) {
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    if (v > 255) {
      *error = std::string(what) + " number is above 255";
      return false;
    }
    ++i;
  }
  *pos = i;
  *value = v;
  return true;
}

}  // namespace

uint32_t makeVersion(uint32_t major, uint32_t minor, uint32_t stage,
                     uint32_t build) {
  return ((major & 0xFF) << 24) | ((minor & 0xFF) << 16) |
         ((stage & 0xFF) << 8) | (build & 0xFF);
}

// Each call formats into its own buffer and returns a string value, so
// callers may keep results of several calls side by side.
std::string formatVersion(uint32_t code) {
  const unsigned major = (code >> 24) & 0xFF;
  const unsigned minor = (code >> 16) & 0xFF;
  const uint32_t stage = (code >> 8) & 0xFF;
  const unsigned build = code & 0xFF;
  char buffer[80];
  if (stage == kStageFinal) {
    if (build != 0) {
      snprintf(buffer, sizeof(buffer), "%u.%u.%u", major, minor, build);
    } else {
      snprintf(buffer, sizeof(buffer), "%u.%u", major, minor);
    }
  } else if (build != 0) {
    snprintf(buffer, sizeof(buffer), "%u.%u%s%u", major, minor,
             stageWord(stage), build);
  } else {
    snprintf(buffer, sizeof(buffer), "%u.%u%s", major, minor, stageWord(stage));
  }
  return buffer;
}

// Grammar: MAJOR "." MINOR [ "." BUILD | WORD [BUILD] ], WORD one of
// "alpha", "beta", "rc". A final release written with an explicit build 0
// ("6.41.0") means the same code as "6.41", and "7.1rc0" the same as "7.1rc".
// Unnamed stages have no text form that could be read back unambiguously
// ("6.405" is stage 0, build 5) and are not accepted.
bool parseVersion(const std::string& text, uint32_t* code, std::string* error) {
  std::string why;
  size_t pos = 0;
  uint32_t major = 0, minor = 0, build = 0;
  uint32_t stage = kStageFinal;
  bool ok = readNumber(text, &pos, &major, "major", &why);
  if (ok) {
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      ok = readNumber(text, &pos, &minor, "minor", &why);
    } else {
      why = "expected '.' after the major number";
      ok = false;
    }
  }
  if (ok && pos < text.size()) {
    if (text[pos] == '.') {
      ++pos;
      ok = readNumber(text, &pos, &build, "build", &why);
    } else {
      static const struct {
        const char* word;
        uint32_t stage;
      } kWords[] = {{"alpha", kStageAlpha},
                    {"beta", kStageBeta},
                    {"rc", kStageCandidate}};
      bool matched = false;
      for (const auto& w : kWords) {
        const size_t length = std::string::traits_type::length(w.word);
        if (text.compare(pos, length, w.word) == 0) {
          stage = w.stage;
          pos += length;
          matched = true;
          break;
        }
      }
      if (!matched) {
        why = "unknown stage after the minor number";
        ok = false;
      } else if (pos < text.size()) {
        ok = readNumber(text, &pos, &build, "build", &why);
      }
    }
  }
  if (ok && pos != text.size()) {
    why = "unexpected text after the version";
    ok = false;
  }
  if (!ok) {
    if (error != nullptr) {
      *error = "invalid version \"" + text + "\": " + why;
    }
    return false;
  }
  *code = makeVersion(major, minor, stage, build);
  return true;
}
