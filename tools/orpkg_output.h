// Files orpkg writes. A result file is written under a temporary name next
// to its final path and renamed into place only when it is complete, so a
// failed run never leaves a half-written package behind. Scratch files
// (the compressed archive before it is copied into its part) live next to
// the result too and are removed when their owner goes away.
#ifndef TOOLS_ORPKG_OUTPUT_H_
#define TOOLS_ORPKG_OUTPUT_H_

#include <fstream>
#include <string>

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();  // removes the file unless it was committed
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates an empty file named after `near` plus a unique suffix and opens
  // it for reading and writing. One line in *error on failure.
  bool create(const std::string& near, std::string* error);
  std::filebuf* buf() { return &buf_; }
  const std::string& path() const { return path_; }

  // Flushes, closes and renames the file to finalPath. After this the
  // destructor leaves it alone.
  bool commit(const std::string& finalPath, std::string* error);

 private:
  std::filebuf buf_;
  std::string path_;
  bool committed_ = false;
};

#endif  // TOOLS_ORPKG_OUTPUT_H_
