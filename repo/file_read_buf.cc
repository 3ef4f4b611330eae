/*
 * Implements the stream buffer directly over a descriptor. The constructor opens the file and
 * keeps errno if that fails. underflow refills the buffer with read() and keeps up to kPutback
 * earlier bytes in front of the new ones. The seeks move the descriptor and empty the buffer. Once
 * error_ is set, underflow reports end of data and every seek fails, so nothing after a failed
 * read is handed out.
 */
#include "repo/file_read_buf.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

FileReadBuf::FileReadBuf(const std::string& path) {
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) error_ = errno;
  // The get area starts empty at the put-back boundary, so the first character taken calls
  // underflow.
  char* const start = buffer_ + kPutback;
  setg(start, start, start);
}

FileReadBuf::~FileReadBuf() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileReadBuf::missing() const {
  return fd_ < 0 && (error_ == ENOENT || error_ == ENOTDIR);
}

FileReadBuf::int_type FileReadBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (fd_ < 0 || error_ != 0) return traits_type::eof();
  // Keep the last bytes read in front of the new ones for put-backs.
  const size_t keep = std::min(static_cast<size_t>(gptr() - eback()), kPutback);
  std::memmove(buffer_ + kPutback - keep, gptr() - keep, keep);
  char* const start = buffer_ + kPutback;
  ssize_t got;
  do {
    got = ::read(fd_, start, kBufferSize);
  } while (got < 0 && errno == EINTR);
  // A failed read keeps its error number, while 0 is a plain end of file. Either way the kept
  // put-back bytes stay behind gptr, but no new byte is offered.
  if (got < 0) error_ = errno;
  if (got <= 0) {
    setg(start - keep, start, start);
    return traits_type::eof();
  }
  setg(start - keep, start, start + got);
  return traits_type::to_int_type(*gptr());
}

FileReadBuf::pos_type FileReadBuf::seekoff(off_type off,
                                           std::ios_base::seekdir dir,
                                           std::ios_base::openmode which) {
  if (fd_ < 0 || error_ != 0 || (which & std::ios_base::in) == 0)
    return pos_type(off_type(-1));
  int whence = SEEK_SET;
  // Example: tellg with 100 bytes buffered and not yet taken asks for off 0 from cur. lseek then
  // moves back 100 to the position the reader actually stands at.
  if (dir == std::ios_base::cur) {
    // The descriptor stands after the buffered bytes not yet taken.
    off -= egptr() - gptr();
    whence = SEEK_CUR;
  } else if (dir == std::ios_base::end) {
    whence = SEEK_END;
  }
  const off_t moved = ::lseek(fd_, static_cast<off_t>(off), whence);
  if (moved < 0) return pos_type(off_type(-1));
  char* const start = buffer_ + kPutback;
  // The buffered bytes belong to the old position, so they are dropped and the next read refills
  // from the new one.
  setg(start, start, start);
  return pos_type(off_type(moved));
}

FileReadBuf::pos_type FileReadBuf::seekpos(pos_type pos,
                                           std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}
