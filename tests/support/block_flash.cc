#include "support/block_flash.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "support/host_command.h"
#include "support/test_support.h"

namespace {

std::string errnoText(const std::string& what) {
  return what + ": " + strerror(errno);
}

// Sizes: ext4 as small as a router's flash partition is; xfs refuses
// anything below 300 MB. Sparse, so only written blocks cost.
uint64_t imageBytes(FlashFs fs) {
  return fs == FlashFs::kExt4 ? (64u << 20) : (320u << 20);
}

const char kImageUuid[] = "6f0c3a52-4c1e-4b7e-9d2a-5e8f1b3c7a90";

const char* mkfsName(FlashFs fs) {
  return fs == FlashFs::kExt4 ? "mkfs.ext4" : "mkfs.xfs";
}

const char* checkerName(FlashFs fs) {
  return fs == FlashFs::kExt4 ? "e2fsck" : "xfs_repair";
}

}  // namespace

const char* flashFsName(FlashFs fs) {
  return fs == FlashFs::kExt4 ? "ext4" : "xfs";
}

bool isMachineRoot() {
  if (geteuid() != 0) return false;
  // The initial user namespace maps every id to itself.
  std::ifstream map("/proc/self/uid_map");
  unsigned long inside = 1, outside = 1, count = 0;
  map >> inside >> outside >> count;
  return inside == 0 && outside == 0 && count == 4294967295ul;
}

std::string missingFlashTools(FlashFs fs) {
  std::string missing;
  for (const char* tool : {mkfsName(fs), checkerName(fs)}) {
    if (findProgram(tool).empty())
      missing += (missing.empty() ? "" : " ") + std::string(tool);
  }
  return missing;
}

ImageStore::ImageStore() {
  path_ = makeTempDirectory("flash-images");
  if (path_.empty()) {
    error_ = errnoText("mkdtemp flash-images");
    return;
  }
  // The size only bounds the store; a tmpfs takes memory for what is
  // written.
  if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=4g,mode=0700") != 0) {
    error_ = errnoText("mount tmpfs on " + path_);
    return;
  }
  mounted_ = true;
}

ImageStore::~ImageStore() {
  if (path_.empty()) return;
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

bool makeFlashImage(const std::string& image, FlashFs fs, std::string* why) {
  unlink(image.c_str());
  const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *why = errnoText("create " + image);
    return false;
  }
  const bool sized = ftruncate(fd, static_cast<off_t>(imageBytes(fs))) == 0;
  close(fd);
  if (!sized) {
    *why = errnoText("size " + image);
    return false;
  }
  std::vector<std::string> command = {findProgram(mkfsName(fs))};
  if (fs == FlashFs::kExt4) {
    // The inode tables and the journal are written now: left to the
    // kernel, their zeroing would go on in the background during a run.
    // A fixed directory hash seed makes every image list a directory in the
    // same order, so a run removes files in the same order every time.
    command.insert(command.end(),
                   {"-q", "-F", "-U", kImageUuid, "-E",
                    std::string("lazy_itable_init=0,lazy_journal_init=0,"
                                "hash_seed=") +
                        kImageUuid});
  } else {
    command.insert(command.end(),
                   {"-q", "-f", "-m", std::string("uuid=") + kImageUuid});
  }
  command.push_back(image);
  const CommandResult made = runCommand(command);
  if (made.status != 0) {
    *why = std::string(mkfsName(fs)) + " failed (status " +
           std::to_string(made.status) + "): " + made.output;
    return false;
  }
  return true;
}

bool copyImage(const std::string& from, const std::string& to,
               std::string* why) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *why = errnoText("open " + from);
    return false;
  }
  unlink(to.c_str());
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) {
    *why = errnoText("create " + to);
    close(in);
    return false;
  }
  struct stat st;
  bool ok = fstat(in, &st) == 0 && ftruncate(out, st.st_size) == 0;
  std::vector<char> buffer(1 << 20);
  off_t data = 0;
  while (ok) {
    data = lseek(in, data, SEEK_DATA);
    if (data < 0) {
      ok = errno == ENXIO;  // no data past this point
      break;
    }
    off_t hole = lseek(in, data, SEEK_HOLE);
    if (hole < 0) hole = st.st_size;
    while (ok && data < hole) {
      const size_t want = static_cast<size_t>(
          std::min<off_t>(hole - data, static_cast<off_t>(buffer.size())));
      const ssize_t got = pread(in, buffer.data(), want, data);
      ok = got > 0 &&
           pwrite(out, buffer.data(), static_cast<size_t>(got), data) == got;
      if (ok) data += got;
    }
  }
  if (!ok) *why = errnoText("copy " + from + " to " + to);
  close(in);
  close(out);
  return ok;
}

bool checkFlashImage(const std::string& image, FlashFs fs,
                     std::string* report) {
  std::vector<std::string> command = {findProgram(checkerName(fs))};
  if (fs == FlashFs::kExt4) {
    command.insert(command.end(), {"-f", "-n"});
  } else {
    command.push_back("-n");
  }
  command.push_back(image);
  const CommandResult checked = runCommand(command);
  *report = std::string(checkerName(fs)) + " status " +
            std::to_string(checked.status) + ":\n" + checked.output;
  return checked.status == 0;
}

MountedFlash::~MountedFlash() {
  if (!target_.empty()) umount2(target_.c_str(), MNT_DETACH);
  detach();
}

void MountedFlash::detach() {
  if (loopFd_ < 0) return;
  ioctl(loopFd_, LOOP_CLR_FD, 0);
  close(loopFd_);
  loopFd_ = -1;
}

bool MountedFlash::mount(const std::string& image, FlashFs fs,
                         const std::string& target, bool readOnly,
                         std::string* why) {
  if (mounted()) {
    *why = "already mounted at " + target_;
    return false;
  }
  const int imageFd = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (imageFd < 0) {
    *why = errnoText("open " + image);
    return false;
  }
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    *why = errnoText("open /dev/loop-control");
    close(imageFd);
    return false;
  }
  std::string device;
  // Another process may take the free device between the two calls; then
  // the next one is asked for.
  for (int attempt = 0; attempt < 50 && loopFd_ < 0; ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      *why = errnoText("no free loop device");
      break;
    }
    device = "/dev/loop" + std::to_string(number);
    const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      *why = errnoText("open " + device);
      continue;
    }
    struct loop_config config;
    memset(&config, 0, sizeof config);
    config.fd = static_cast<uint32_t>(imageFd);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      loopFd_ = fd;
      break;
    }
    *why = errnoText("attach " + image + " to " + device);
    close(fd);
  }
  close(control);
  close(imageFd);
  if (loopFd_ < 0) return false;
  const char* type = fs == FlashFs::kExt4 ? "ext4" : "xfs";
  // Copies of one xfs image share its identity; xfs refuses a second mount
  // of the same one unless told not to mind.
  const char* data = fs == FlashFs::kExt4 ? "commit=3600" : "nouuid";
  if (::mount(device.c_str(), target.c_str(), type, readOnly ? MS_RDONLY : 0,
              data) != 0) {
    *why = errnoText(std::string("mount ") + type + " " + image);
    detach();
    return false;
  }
  target_ = target;
  return true;
}

bool MountedFlash::unmount(std::string* why) {
  if (target_.empty()) return true;
  bool ok = false;
  // A process that just died may hold the mount for a moment longer.
  for (int attempt = 0; attempt < 200 && !ok; ++attempt) {
    ok = umount2(target_.c_str(), 0) == 0;
    if (!ok && errno != EBUSY) break;
    if (!ok) usleep(10000);
  }
  if (!ok) {
    *why = errnoText("unmount " + target_);
    return false;
  }
  target_.clear();
  detach();
  return true;
}

bool MountedFlash::syncAll(std::string* why) const {
  const int fd = open(target_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) {
    *why = errnoText("syncfs " + target_);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

bool MountedFlash::freeBlocks(uint64_t* blocks, uint64_t* blockSize) const {
  struct statfs fs;
  if (statfs(target_.c_str(), &fs) != 0) return false;
  *blocks = static_cast<uint64_t>(fs.f_bfree);
  *blockSize = static_cast<uint64_t>(fs.f_bsize);
  return true;
}
