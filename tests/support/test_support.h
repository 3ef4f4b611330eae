// Small helpers shared by the unit tests: a scratch directory that is removed
// with everything in it, and whole-file read/write.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H_
#define TESTS_SUPPORT_TEST_SUPPORT_H_

#include <string>
#include <vector>

// A new directory "$TMPDIR/<prefix>.XXXXXX" ("/tmp" without TMPDIR); empty,
// with errno set, when it cannot be made.
std::string makeTempDirectory(const std::string& prefix);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string at(const std::string& relative) const;

 private:
  std::string path_;
};

// Whole-file helpers; writeFile creates missing parent directories.
bool writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void removeTree(const std::string& path);
// The entries of a directory other than "." and "..", in directory order.
std::vector<std::string> namesIn(const std::string& dir);

#endif  // TESTS_SUPPORT_TEST_SUPPORT_H_
