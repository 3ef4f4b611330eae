/*
 * Prints the installer's user-facing lines on standard output and keeps one status line on the
 * terminal. printMessage formats each message, wipes any status line, prints the message, redraws
 * the status line under it and records the message; quiet mode skips all of this. setStatusLine
 * redraws in place with carriage returns and remembers what it drew, so the next call knows how
 * much to overwrite. showProgress builds a bar and hands it to setStatusLine. Failed system calls
 * go to standard error and are not recorded.
 */
#include "console/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const char kHideCursor[] = "\x1b[?25l";
const char kShowCursor[] = "\x1b[?25h";
constexpr size_t kClearWidth = 79;
constexpr size_t kProgressWidth = 76;  // text up to " [" plus the bar

// Output errors are ignored: there is nobody left to tell.
void writeText(const std::string& text) {
  if (!text.empty()) fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

void printMessage(Console& console, const char* prefix, const char* format,
                  va_list args) {
  std::string line = prefix != nullptr ? prefix : "";
  char buffer[256];
  // A message longer than 255 bytes is cut to fit the buffer; a formatting error or empty result
  // leaves only the prefix.
  const int n = vsnprintf(buffer, sizeof(buffer), format, args);
  if (n > 0) line += buffer;
  if (console.quiet) return;
  if (!console.statusLine.empty()) {
    // Blanks the status line so the message starts on a clean line; the status line is drawn again
    // after it.
    writeText("\r" + std::string(kClearWidth, ' ') + "\r");
    fflush(stdout);
  }
  writeText(line + "\n");
  fflush(stdout);
  if (!console.statusLine.empty()) {
    writeText(console.statusLine);
    fflush(stdout);
  }
  console.messages.push_back(line);
}

void printInfo(Console& console, const char* format, ...) {
  // Info and errors clear the status line for good, while a warning leaves it to be redrawn under
  // the message.
  setStatusLine(console, std::string());
  va_list args;
  va_start(args, format);
  printMessage(console, nullptr, format, args);
  va_end(args);
}

void printWarning(Console& console, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printMessage(console, "WARNING: ", format, args);
  va_end(args);
}

void printError(Console& console, const char* format, ...) {
  setStatusLine(console, std::string());
  va_list args;
  va_start(args, format);
  printMessage(console, "ERROR: ", format, args);
  va_end(args);
}

void setStatusLine(Console& console, const std::string& text) {
  if (console.quiet) return;
  // Redrawing the same text would only flicker, so nothing is written.
  if (text == console.statusLine) return;
  std::string out = kHideCursor;
  out += '\r';
  out += text;
  // Spaces cover the tail of a longer previous line: an old line of 10 characters and a new one of
  // 6 gives 4 spaces.
  if (text.size() < console.statusLine.size()) {
    out.append(console.statusLine.size() - text.size(), ' ');
  }
  out += '\r';
  out += kShowCursor;
  writeText(out);
  fflush(stdout);
  console.statusLine = text;
}

void showProgress(Console& console, const std::string& label, uint64_t position,
                  uint64_t total) {
  std::string text = label;
  text += " [";
  // A label too long for the line leaves no bar; a position at or past the
  // end (a header that understates the size, or no size at all) fills it.
  const uint64_t width =
      text.size() < kProgressWidth ? kProgressWidth - text.size() : 0;
  // Label "pkg" gives "pkg [" of 5 characters and a width of 71; position 50 of 100 fills 35. A
  // total of zero takes the first branch, so there is no division by zero.
  const uint64_t filled = position >= total ? width : position * width / total;
  text.append(static_cast<size_t>(filled), '#');
  text.append(static_cast<size_t>(width - filled), ' ');
  text += "]";
  setStatusLine(console, text);
}

void printSystemError(const char* prefix, int errorNumber) {
  // perror leaves out the colon when there is no prefix.
  if (prefix != nullptr && prefix[0] != '\0') {
    fprintf(stderr, "%s: %s\n", prefix, strerror(errorNumber));
  } else {
    fprintf(stderr, "%s\n", strerror(errorNumber));
  }
}

void printCallFailures(const CallFailures& failures) {
  for (const CallFailure& failure : failures)
    printSystemError(failure.call, failure.errorNumber);
}

void reportWriteFailure(Console& console, const std::string& name,
                        const std::string& label, int error) {
  // A full disk and an I/O error get their own wording, without the file's label.
  if (error == ENOSPC) {
    printError(console, "installation of %s failed: disk is too small",
               name.c_str());
  } else if (error == EIO) {
    printError(console, "installation of %s failed: disk error", name.c_str());
  } else {
    printError(console, "installation of %s failed: could not create %s: %s",
               name.c_str(), label.c_str(), strerror(error));
  }
}

void reportBrokenPackage(Console& console, const std::string& name) {
  printError(console, "installation of %s failed: broken package",
             name.c_str());
}
