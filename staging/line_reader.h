// Reads a file descriptor line by line through a small buffer, for the text
// files the staging code keeps (the MANIFEST file, the commit record).
#ifndef STAGING_LINE_READER_H_
#define STAGING_LINE_READER_H_

#include <cstddef>
#include <string>

class LineReader {
 public:
  // fd stays owned by the caller. A line longer than maxLength ends the
  // reading as a failure: nothing this code writes is that long.
  explicit LineReader(int fd, size_t maxLength = std::string::npos)
      : fd_(fd), maxLength_(maxLength) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its line feed. False at the end of the file or on
  // a failure (then failed() is true and error() tells why). A last line
  // without a line feed still counts as a line; ended() tells it apart.
  bool next(std::string* line);
  bool failed() const { return error_ != 0; }
  // The error number of the failed read, taken right after it (EFBIG for an
  // overlong line); 0 when nothing failed.
  int error() const { return error_; }
  // Whether the line last returned ended with a line feed.
  bool ended() const { return ended_; }

 private:
  int fd_;
  size_t maxLength_;
  char buffer_[4096];
  size_t pos_ = 0;
  size_t end_ = 0;
  bool done_ = false;
  int error_ = 0;
  bool ended_ = false;
};

#endif  // STAGING_LINE_READER_H_
