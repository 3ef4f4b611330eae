// Everything the installer tells its user goes through here: three message
// printers that print one line on standard output and record it in the
// console's messages, and a single status line (a progress bar while a
// package installs) that messages never leave half-erased. In quiet mode
// nothing is printed or recorded. The console decides nothing: callers pass
// the text and the numbers it shows. The system's lines for failed calls go
// to standard error, as perror would print them.
#ifndef CONSOLE_CONSOLE_H_
#define CONSOLE_CONSOLE_H_

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "staging/file_status.h"

// What the console of one run has shown. The Repository holds the run's
// console; tests make their own.
struct Console {
  bool quiet = false;
  std::string statusLine;  // as it stands on the terminal; empty: none
  std::vector<std::string> messages;  // every message line printed so far
};

void printMessage(Console& console, const char* prefix, const char* format,
                  va_list args);
void printInfo(Console& console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void printWarning(Console& console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void printError(Console& console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Shows text as the status line; the empty text removes it.
void setStatusLine(Console& console, const std::string& text);
// Shows label followed by a bar filled in proportion to position of total
// ("label [####    ]"); a position at or past total fills it.
void showProgress(Console& console, const std::string& label, uint64_t position,
                  uint64_t total);

// The system's line for a failed call, as perror prints it: prefix, ": "
// and the text of errorNumber, on standard error, whether quiet or not, and
// not recorded in the messages. The only writer of such lines.
void printSystemError(const char* prefix, int errorNumber);
// printSystemError for each failure, in order, with the call as the prefix.
void printCallFailures(const CallFailures& failures);

// "installation of <name> failed: ..." chosen by error, the error number the
// failed write of the file called label returned.
void reportWriteFailure(Console& console, const std::string& name,
                        const std::string& label, int error);
void reportBrokenPackage(Console& console, const std::string& name);

#endif  // CONSOLE_CONSOLE_H_
