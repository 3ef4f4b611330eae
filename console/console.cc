#include "console/console.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "package/package_reader.h"
#include "repo/package.h"
#include "repo/repository.h"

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

void printMessage(Repository& repository, const char* prefix,
                  const char* format, va_list args) {
  std::string line = prefix != nullptr ? prefix : "";
  char buffer[256];
  const int n = vsnprintf(buffer, sizeof(buffer), format, args);
  if (n > 0) line += buffer;
  if (repository.quiet) return;
  if (!repository.statusLine.empty()) {
    writeText("\r" + std::string(kClearWidth, ' ') + "\r");
    fflush(stdout);
  }
  writeText(line + "\n");
  fflush(stdout);
  if (!repository.statusLine.empty()) {
    writeText(repository.statusLine);
    fflush(stdout);
  }
  repository.messages.push_back(line);
}

void printInfo(Repository& repository, const char* format, ...) {
  setStatusLine(repository, std::string());
  va_list args;
  va_start(args, format);
  printMessage(repository, nullptr, format, args);
  va_end(args);
}

void printWarning(Repository& repository, const char* format, ...) {
  va_list args;
  va_start(args, format);
  printMessage(repository, "WARNING: ", format, args);
  va_end(args);
}

void printError(Repository& repository, const char* format, ...) {
  setStatusLine(repository, std::string());
  va_list args;
  va_start(args, format);
  printMessage(repository, "ERROR: ", format, args);
  va_end(args);
}

void setStatusLine(Repository& repository, const std::string& text) {
  if (repository.quiet) return;
  if (text == repository.statusLine) return;
  std::string out = kHideCursor;
  out += '\r';
  out += text;
  if (text.size() < repository.statusLine.size()) {
    out.append(repository.statusLine.size() - text.size(), ' ');
  }
  out += '\r';
  out += kShowCursor;
  writeText(out);
  fflush(stdout);
  repository.statusLine = text;
}

void showProgress(const InstalledPackage& package, PackageReader& reader) {
  std::string text = "installing ";
  if (package.disabled && package.bundle.name.empty()) text += " (disabled) ";
  text += displayName(package);
  text += " [";
  // A prefix too long for the line leaves no bar; a position at or past the
  // end (a header that understates the size, or no size at all) fills it.
  const uint64_t width =
      text.size() < kProgressWidth ? kProgressWidth - text.size() : 0;
  const uint64_t position = reader.absolutePosition();
  const uint64_t total = reader.totalLength();
  const uint64_t filled =
      position >= total ? width : position * width / total;
  text.append(static_cast<size_t>(filled), '#');
  text.append(static_cast<size_t>(width - filled), ' ');
  text += "]";
  setStatusLine(Repository::instance(), text);
}

void reportWriteFailure(const InstalledPackage& package,
                        const std::string& label) {
  const int n = errno;
  Repository& repository = Repository::instance();
  const std::string name = displayName(package);
  if (n == ENOSPC) {
    printError(repository, "installation of %s failed: disk is too small",
               name.c_str());
  } else if (n == EIO) {
    printError(repository, "installation of %s failed: disk error",
               name.c_str());
  } else {
    printError(repository, "installation of %s failed: could not create %s: %s",
               name.c_str(), label.c_str(), strerror(n));
  }
}

void reportBrokenPackage(const InstalledPackage& package) {
  printError(Repository::instance(), "installation of %s failed: broken package",
             displayName(package).c_str());
}
