// The post-install log "/flash/postlog": the message lines of the install
// runs kept on flash, so they can be read after the router restarts. An
// upgrade run that has packages to install first takes the old log over (its
// lines move into the console's messages); the final write then replaces
// the whole file, at once, instead of appending to it.
#ifndef CONSOLE_POST_LOG_H_
#define CONSOLE_POST_LOG_H_

struct Console;

// The log of one run. The flow that runs owns it and hands it to the code
// that takes the old log over, so that the final write knows whether a
// take-over happened.
class PostLog {
 public:
  PostLog() = default;
  PostLog(const PostLog&) = delete;
  PostLog& operator=(const PostLog&) = delete;

  // Moves the old log's whole lines into the console's messages; the file
  // itself stays until write() replaces it.
  void takeOver(Console& console);
  // Writes the console's messages: the whole file after a take-over,
  // appended otherwise, nothing when there is nothing to say and no
  // take-over happened.
  void write(const Console& console) const;
  bool takenOver() const { return takenOver_; }

 private:
  bool takenOver_ = false;
};

#endif  // CONSOLE_POST_LOG_H_
