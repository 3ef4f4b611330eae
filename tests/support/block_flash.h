// A flash on a real block device, for the power-cut tests: a sparse image
// file holding an ext4 or xfs file system, attached to a loop device and
// mounted where a device root's "/flash" is. What the kernel has written to
// the device is in the image file at any moment, so a copy of it taken while
// a program is frozen is the flash as a power cut would leave it.
//
// Images live in an ImageStore, a tmpfs of the test's own: a copy costs only
// the blocks written, and nothing outlives the test. Loop devices are
// attached with auto-clear, so the kernel detaches them even when the test
// process dies before its destructors run.
#ifndef TESTS_SUPPORT_BLOCK_FLASH_H_
#define TESTS_SUPPORT_BLOCK_FLASH_H_

#include <cstdint>
#include <string>

enum class FlashFs { kExt4, kXfs };

const char* flashFsName(FlashFs fs);

// Whether this process is root of the machine itself, not only of a user
// namespace of its own (where device roots also work): loop devices and
// mounting a block device need the real one.
bool isMachineRoot();

// The programs the file system needs (its mkfs and its checker) that this
// machine lacks, blank-separated; empty when all are there.
std::string missingFlashTools(FlashFs fs);

// A private tmpfs directory for image files, unmounted and removed with
// everything in it on destruction.
class ImageStore {
 public:
  ImageStore();
  ~ImageStore();
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  bool ok() const { return !path_.empty() && mounted_; }
  const std::string& error() const { return error_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string error_;
  bool mounted_ = false;
};

// Creates image (replacing it) as a sparse file of the size the file system
// needs, with a new, empty file system on it.
bool makeFlashImage(const std::string& image, FlashFs fs, std::string* why);

// Copies an image, holes staying holes.
bool copyImage(const std::string& from, const std::string& to,
               std::string* why);

// Runs the file system's checker in its no-change mode on an unmounted
// image. True when it finds nothing to repair; its output in *report.
bool checkFlashImage(const std::string& image, FlashFs fs, std::string* report);

// An image attached to a loop device and mounted at a host directory.
// Destruction unmounts (lazily, when a clean unmount was not asked for) and
// detaches.
class MountedFlash {
 public:
  MountedFlash() = default;
  ~MountedFlash();
  MountedFlash(const MountedFlash&) = delete;
  MountedFlash& operator=(const MountedFlash&) = delete;

  // ext4 is mounted with a commit interval far longer than any run, so that
  // no journal commit happens unless a program asks for one (sync, fsync).
  bool mount(const std::string& image, FlashFs fs, const std::string& target,
             bool readOnly, std::string* why);
  // A clean unmount: everything the file system holds is written.
  bool unmount(std::string* why);
  bool mounted() const { return !target_.empty(); }
  // One journal commit with every dirty block written (syncfs).
  bool syncAll(std::string* why) const;
  // Free blocks and the block size of the mounted file system.
  bool freeBlocks(uint64_t* blocks, uint64_t* blockSize) const;

 private:
  void detach();

  int loopFd_ = -1;
  std::string target_;
};

#endif  // TESTS_SUPPORT_BLOCK_FLASH_H_
