// The post-install log "/flash/postlog": the message lines of the install
// runs kept on flash, so they can be read after the router restarts. An
// upgrade run that has packages to install first takes the old log over (its
// lines move into the console's messages); the final write then replaces
// the whole file, at once, instead of appending to it.
#ifndef CONSOLE_POST_LOG_H_
#define CONSOLE_POST_LOG_H_

struct Console;

// Tells whether a take-over happened in this process; the log's writer and
// its take-over share it.
class PostLog {
 public:
  PostLog() = default;

  void takeOver(Console& console);
  void write(const Console& console) const;
  bool takenOver() const { return takenOver_; }

 private:
  bool takenOver_ = false;
};

// The process-wide log of the install flows.
PostLog& processPostLog();

// Convenience forms on the process-wide log.
void takeOverPostLog(Console& console);
void writePostLog(const Console& console);

#endif  // CONSOLE_POST_LOG_H_
