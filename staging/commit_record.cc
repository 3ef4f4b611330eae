/*
 * Writes and reads the commit record as text: a header line, one line per step with its path and
 * argument percent-encoded, and an end line with the step count and a CRC-32 of every earlier
 * line. writeCommitRecord feeds its lines through RecordWriter, which keeps the running checksum
 * and writes in batches. readCommitRecord recomputes the checksum while parsing each line, and
 * accepts the steps only when the end line's count and checksum match. Anything short of that
 * leaves the list empty, so a caller gets every step or none.
 */
#include "staging/commit_record.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include "staging/file_descriptor.h"
#include "staging/line_reader.h"

namespace {

const char kHeader[] = "installer commit 1";
const char kEndWord[] = "end";
// RecordWriter holds lines back until this many bytes have gathered, so a long record takes few
// write calls.
const size_t kFlushSize = 16384;
// An encoded path is at most three times a path's longest length.
const size_t kMaxLine = 3 * 2 * 4096 + 16;

// The blank separates fields and the line feed ends a line, so both are escaped, as are the other
// controls. '%' is escaped so that decode can read it back unambiguously. Bytes above 0x7f pass
// unchanged.
bool needsEscape(unsigned char c) { return c <= ' ' || c == '%' || c == 0x7f; }

void appendEncoded(const std::string& text, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (needsEscape(c)) {
      out->push_back('%');
      // Lowercase hex, high nibble first: a tab (9) becomes %09, a blank %20.
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 15]);
    } else {
      out->push_back(ch);
    }
  }
}

// Whether c is a hex digit as appendEncoded writes them; *value receives it.
bool hexValue(char c, unsigned* value) {
  if (c >= '0' && c <= '9') {
    *value = static_cast<unsigned>(c - '0');
    return true;
  }
  if (c >= 'a' && c <= 'f') {
    *value = static_cast<unsigned>(c - 'a' + 10);
    return true;
  }
  return false;
}

bool decode(const std::string& field, std::string* out) {
  out->clear();
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out->push_back(field[i]);
      continue;
    }
    // A '%' needs two characters after it; fewer than two remaining means the field is damaged.
    if (i + 2 >= field.size()) return false;
    unsigned high = 0;
    unsigned low = 0;
    if (!hexValue(field[i + 1], &high) || !hexValue(field[i + 2], &low)) {
      return false;
    }
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  // An empty result is a failure, so a step line can never carry an empty path or argument.
  return !out->empty();
}

bool isRemoval(CommitStepKind kind) {
  return kind == CommitStepKind::kRemoveFile || kind == CommitStepKind::kRemove;
}

// Accumulates the record and its checksum, writing whenever enough is
// gathered.
class RecordWriter {
 public:
  explicit RecordWriter(int fd) : fd_(fd) {}
  FileStatus add(const std::string& line) {
    // A longer line would read back as a damaged record, and the commit it
    // holds would never be finished after a power cut.
    assert(line.size() <= kMaxLine);
    // The checksum covers exactly the bytes written, line feeds included, which is what
    // readCommitRecord hashes again.
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(line.data()),
                 static_cast<uInt>(line.size()));
    pending_ += line;
    if (pending_.size() < kFlushSize) return FileStatus();
    return flush();
  }
  FileStatus flush() {
    const FileStatus status = writeAll(fd_, pending_.data(), pending_.size());
    pending_.clear();
    return status;
  }
  uLong crc() const { return crc_; }

 private:
  int fd_;
  std::string pending_;
  uLong crc_ = crc32(0L, Z_NULL, 0);
};

bool parseStep(const std::string& line, CommitStep* step) {
  // The shortest valid line is the kind letter, a blank and one path character.
  if (line.size() < 3 || !isCommitStepKind(line[0]) || line[1] != ' ') {
    return false;
  }
  step->kind = static_cast<CommitStepKind>(line[0]);
  const std::string rest = line.substr(2);
  const std::string::size_type blank = rest.find(' ');
  if (isRemoval(step->kind)) {
    step->argument.clear();
    // A removal carries only a path, so a second blank makes the line damaged.
    return blank == std::string::npos && decode(rest, &step->path);
  }
  if (blank == std::string::npos) return false;
  // Splitting at the first blank is sound because encoded fields never contain one.
  return decode(rest.substr(0, blank), &step->path) &&
         decode(rest.substr(blank + 1), &step->argument);
}

bool parseEnd(const std::string& line, size_t* count, uLong* crc) {
  const std::string prefix = std::string(kEndWord) + " ";
  if (line.compare(0, prefix.size(), prefix) != 0) return false;
  unsigned long long steps = 0;
  unsigned long sum = 0;
  char extra = 0;
  // If anything follows the checksum, %c catches it and sscanf returns 3, which rejects the line.
  if (sscanf(line.c_str() + prefix.size(), "%llu %8lx%c", &steps, &sum,
             &extra) != 2) {
    return false;
  }
  *count = static_cast<size_t>(steps);
  *crc = sum;
  return true;
}

}  // namespace

FileStatus writeCommitRecord(const std::string& path,
                             const CommitSteps& steps) {
  FileDescriptor fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  // O_TRUNC replaces any earlier record at path.
  if (fd.get() < 0) return FileStatus::failure(errno);
  RecordWriter writer(fd.get());
  FileStatus status = writer.add(std::string(kHeader) + "\n");
  std::string line;
  for (const CommitStep& step : steps) {
    // After a failed write the remaining steps are skipped, and status keeps the first error.
    if (!status.ok()) break;
    // A step of another shape is written as a line that reads back as a
    // damaged record.
    assert(!step.path.empty());
    assert(step.argument.empty() == isRemoval(step.kind));
    line.assign(1, static_cast<char>(step.kind));
    line.push_back(' ');
    appendEncoded(step.path, &line);
    if (!step.argument.empty()) {
      line.push_back(' ');
      appendEncoded(step.argument, &line);
    }
    line.push_back('\n');
    status = writer.add(line);
  }
  if (status.ok()) {
    char end[64];
    // The end line is not added to the checksum, just as the reader checks the end line before
    // hashing it.
    snprintf(end, sizeof end, "%s %zu %08lx\n", kEndWord, steps.size(),
             static_cast<unsigned long>(writer.crc()));
    // The pending lines are flushed first so that the end line lands after them.
    status = writer.flush();
    if (status.ok()) status = writeAll(fd.get(), end, strlen(end));
  }
  const FileStatus closed = fd.closeNow();
  // A close error counts only when every write succeeded, so the first failure is the one
  // returned.
  if (status.ok()) status = closed;
  if (!status.ok()) unlink(path.c_str());
  return status;
}

RecordState readCommitRecord(const std::string& path, CommitSteps* steps) {
  steps->clear();
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return errno == ENOENT ? RecordState::kAbsent : RecordState::kUnreadable;
  }
  LineReader reader(fd.get(), kMaxLine);
  uLong crc = crc32(0L, Z_NULL, 0);
  std::string line;
  bool first = true;
  while (reader.next(&line)) {
    // Only a line with its line feed was written whole.
    if (!reader.ended()) break;
    size_t count = 0;
    uLong expected = 0;
    // The end line is looked for only after the header. Its checksum is compared with crc before
    // that line would be hashed.
    if (!first && parseEnd(line, &count, &expected)) {
      if (count == steps->size() && expected == crc) {
        return RecordState::kComplete;
      }
      break;
    }
    // The line feed is hashed as well, as RecordWriter hashed it.
    const std::string whole = line + "\n";
    crc = crc32(crc, reinterpret_cast<const Bytef*>(whole.data()),
                static_cast<uInt>(whole.size()));
    if (first) {
      if (line != kHeader) break;
      first = false;
      continue;
    }
    CommitStep step;
    if (!parseStep(line, &step)) break;
    steps->push_back(step);
  }
  // A reader error of EFBIG is treated as damage, not as an unreadable file.
  const bool failed = reader.failed() && reader.error() != EFBIG;
  // A partial list never reaches the caller.
  steps->clear();
  return failed ? RecordState::kUnreadable : RecordState::kIncomplete;
}
