// Text forms orpkg prints: part type names, UTC times, escaped package
// texts, modes and flag words.
#ifndef TOOLS_ORPKG_TEXT_H_
#define TOOLS_ORPKG_TEXT_H_

#include <cstdint>
#include <string>

// "package header", "file archive", ...; "unknown" for other types.
const char* partTypeName(int32_t type);

// "2024-05-01 12:00:00 UTC".
std::string formatUtc(uint32_t seconds);

// Printable ASCII as is, '"' and '\\' escaped, everything else as \xNN.
std::string escapeText(const std::string& text);

// "0100644" style octal mode.
std::string formatMode(uint32_t mode);

// "0x00000001 (boot image)", "0x00000000".
std::string formatFlags(uint32_t flags);

// Version text with the code: "6.46.8 (0x062e6608)".
std::string formatVersionWithCode(uint32_t code);

#endif  // TOOLS_ORPKG_TEXT_H_
