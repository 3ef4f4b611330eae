// Everything the installer tells its user goes through here: three message
// printers that print one line on standard output and record it in the
// repository's messages, and a single status line (a progress bar while a
// package installs) that messages never leave half-erased. In quiet mode
// nothing is printed or recorded.
#ifndef CONSOLE_CONSOLE_H_
#define CONSOLE_CONSOLE_H_

#include <cstdarg>
#include <string>

class InstalledPackage;
class PackageReader;
class Repository;

void printMessage(Repository& repository, const char* prefix,
                  const char* format, va_list args);
void printInfo(Repository& repository, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void printWarning(Repository& repository, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void printError(Repository& repository, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Shows text as the status line; the empty text removes it.
void setStatusLine(Repository& repository, const std::string& text);
// Draws the "installing ..." progress bar for a package being read.
void showProgress(const InstalledPackage& package, PackageReader& reader);

// "installation of %s failed: ..." chosen by errno at entry.
void reportWriteFailure(const InstalledPackage& package,
                        const std::string& label);
void reportBrokenPackage(const InstalledPackage& package);

#endif  // CONSOLE_CONSOLE_H_
