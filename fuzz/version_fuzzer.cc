// Version text parser: any text either fails with a reason or yields a code
// whose formatted text parses back to the same code; and every code with a
// named stage formats to a text that parses back to it.
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "repo/version.h"

namespace {

[[noreturn]] void fault(const char* what, const std::string& text,
                        uint32_t code) {
  fprintf(stderr, "version fuzzer: %s (text \"%s\", code 0x%08x)\n", what,
          text.c_str(), code);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t code = 0;
  std::string error;
  if (parseVersion(text, &code, &error)) {
    const std::string formatted = formatVersion(code);
    uint32_t again = 0;
    std::string againError;
    if (!parseVersion(formatted, &again, &againError))
      fault("formatted text of a parsed code does not parse", formatted, code);
    if (again != code) fault("round trip changed the code", formatted, code);
  } else if (error.empty()) {
    fault("refused without a reason", text, code);
  }

  // The other direction, from four bytes of the input as a code.
  if (size >= 4) {
    const uint32_t raw = static_cast<uint32_t>(data[0]) << 24 |
                         static_cast<uint32_t>(data[1]) << 16 |
                         static_cast<uint32_t>(data[2]) << 8 | data[3];
    const uint32_t stage = (raw >> 8) & 0xFF;
    const std::string formatted = formatVersion(raw);
    if (formatted.size() >= 80)
      fault("formatted text too long", formatted, raw);
    if (stage == 'a' || stage == 'b' || stage == 'c' || stage == 'f') {
      uint32_t back = 0;
      std::string backError;
      if (!parseVersion(formatted, &back, &backError) || back != raw)
        fault("a named-stage code does not survive format and parse", formatted,
              raw);
    }
  }
  return 0;
}
