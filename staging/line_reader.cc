/*
 * Each call fills the line from buffer_, refilling it from the descriptor as it empties; unread
 * bytes stay buffered for the next call.
 */
#include "staging/line_reader.h"

#include <errno.h>
#include <unistd.h>

bool LineReader::next(std::string* line) {
  line->clear();
  ended_ = false;
  for (;;) {
    if (pos_ == end_) {
      if (done_) return !line->empty();
      ssize_t got = read(fd_, buffer_, sizeof buffer_);
      // An interrupted read is retried rather than ending the file.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        done_ = true;
        if (got < 0) {
          error_ = errno;
          return false;
        }
        return !line->empty();
      }
      pos_ = 0;
      end_ = static_cast<size_t>(got);
    }
    while (pos_ < end_) {
      char c = buffer_[pos_++];
      if (c == '\n') {
        ended_ = true;
        return true;
      }
      // Checked before the push: with maxLength 10, ten characters pass and the eleventh fails.
      if (line->size() >= maxLength_) {
        done_ = true;
        error_ = EFBIG;
        return false;
      }
      line->push_back(c);
    }
  }
}
