// FileReadBuf reads one file of the repository as a stream buffer that never
// throws and keeps why the file could not be opened or read. The loader must
// tell a file that is not there (its absence has a meaning) from one that is
// there but cannot be read (its content is unknown, so nothing may be
// concluded from it); the standard file buffer throws on a failed read and
// keeps no error number. It owns its descriptor and closes it.
#ifndef REPO_FILE_READ_BUF_H_
#define REPO_FILE_READ_BUF_H_

#include <streambuf>
#include <string>

class FileReadBuf : public std::streambuf {
 public:
  explicit FileReadBuf(const std::string& path);
  ~FileReadBuf() override;
  FileReadBuf(const FileReadBuf&) = delete;
  FileReadBuf& operator=(const FileReadBuf&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // The file is not there: open failed with ENOENT, or with ENOTDIR where a
  // component of the path is not a directory.
  bool missing() const;
  // The file is there but could not be opened, or a read failed. Every read
  // after a failed one ends the data: what follows is not known.
  bool failed() const { return error_ != 0 && !missing(); }
  // The error number of the failed open or read; 0 when none failed.
  int error() const { return error_; }

 protected:
  int_type underflow() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  // Bytes kept before the read position when the buffer is refilled, so
  // that a reader may put a few back.
  static constexpr size_t kPutback = 16;
  static constexpr size_t kBufferSize = 8192;

  int fd_ = -1;
  int error_ = 0;
  char buffer_[kPutback + kBufferSize];
};

#endif  // REPO_FILE_READ_BUF_H_
