// Where staged files live until the commit: one hidden directory per file
// system under "/flash", so that the commit is a rename within one file system
// and a start-up after a power cut knows where to look for leftovers.
//
// The flash's own file system stages in "/flash/.staging", which also holds
// the commit record. A file system mounted below "/flash" stages in
// ".staging" at the top of its mount; such a directory is registered in
// "/flash/.staging" by a symbolic link (made durable before anything is
// staged there), so the start-up sweep finds it without walking the flash.
#ifndef STAGING_STAGING_DIRS_H_
#define STAGING_STAGING_DIRS_H_

#include <sys/types.h>

#include <map>
#include <string>

// Name prefix of the links in "/flash/.staging" that register the staging
// directory of another file system.
extern const char kStagingLinkPrefix[];  // "fs-"

// Whether path lies below "/flash/".
bool isUnderFlash(const std::string& path);
// Whether dir names the staging directory of a file system mounted below
// "/flash" (a ".staging" below "/flash/"), as a registration link must.
bool isForeignStagingDir(const std::string& dir);

// Finds (and makes, on first use) the staging directory for a target path.
// What it learns about existing directories is kept for the life of the
// object: nothing but the commit creates directories under "/flash" while a
// run stages, and the commit calls forgetDirectories().
class StagingDirs {
 public:
  StagingDirs() = default;
  StagingDirs(const StagingDirs&) = delete;
  StagingDirs& operator=(const StagingDirs&) = delete;

  // What the nearest existing entry above path (path itself excluded) is.
  enum class Above {
    kDirectory,     // a directory: *dir names it, *device is its device
    kNotDirectory,  // something else: nothing can be put at path
    kNothing,       // nothing exists up to "/"
  };
  // Looks for the nearest existing directory above path.
  Above nearestExistingDir(const std::string& path, std::string* dir,
                           dev_t* device);
  // The staging directory on the file system that will hold targetPath,
  // made if missing. Empty when the target is not under "/flash" or the
  // directory cannot be made; the caller then stages in "/ram".
  std::string dirFor(const std::string& targetPath);
  // "/flash/.staging", made if missing; empty when it cannot be made.
  std::string flashDir();
  // Whether path is a file directly inside a staging directory this object
  // knows; *device receives that directory's device.
  bool isStagedPath(const std::string& path, dev_t* device) const;

  // Removes the staging directories this object has used, and
  // "/flash/.staging", when they are empty (a "--safe" run leaves its staged
  // files in them), with their registration links; "/flash/.staging" last.
  void releaseEmpty();
  // Drops what was learnt about directories (the commit creates some).
  void forgetDirectories() { directories_.clear(); }

 private:
  struct DirInfo {
    bool exists;
    bool isDirectory;
    dev_t device;
  };
  const DirInfo& lookUp(const std::string& dir);
  // The staging directory of the file system whose top below "/flash" is
  // mountTop, registered in "/flash/.staging".
  std::string foreignDir(const std::string& mountTop, dev_t device);
  bool flashDevice(dev_t* device);

  std::map<std::string, DirInfo> directories_;
  // The staging directories made or found, one or two: the flash's and
  // perhaps another file system's.
  std::map<dev_t, std::string> stagingByDevice_;
  bool flashDeviceKnown_ = false;
  dev_t flashDevice_ = 0;
};

#endif  // STAGING_STAGING_DIRS_H_
