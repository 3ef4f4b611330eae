// Installs what one package stream holds: a single package, or a bundle with
// its member packages. Used once by the standard-input flow and once per
// package file by the upgrade run. Everything it stages stays in the
// Manifest whatever the result; the caller commits or cancels.
#ifndef MAIN_STREAM_INSTALL_RUN_H_
#define MAIN_STREAM_INSTALL_RUN_H_

#include <istream>
#include <streambuf>
#include <string>

#include "policy/install_flags.h"
#include "policy/package_install.h"

class Manifest;
class Repository;

// How a stream install ended. The numbers are the standard-input flow's exit
// statuses.
enum StreamInstallStatus : int {
  kStreamInstalled = 0,
  // Unreadable, blocked, not written, or a single package refused.
  kStreamUnusable = 1,
  // A bundle refused, a member failed, or a stray part after the members.
  kStreamRefused = 2,
  kStreamEmptyBundle = 3,  // a bundle without any member
};

struct StreamInstallResult {
  StreamInstallStatus status = kStreamUnusable;
  // The repository directory of a package or bundle kept as its image, set
  // once its header is read; empty for any other. The caller puts the image
  // there.
  std::string repoDir;
  // A boot image was installed with "bootimage" set (see InstallResult).
  bool bootImage = false;
};

// copyTarget receives every byte read from source (may be null).
StreamInstallResult streamInstallRun(Repository& repository, Manifest& manifest,
                                     std::istream& source, InstallFlags flags,
                                     const UserChoices& userChoices,
                                     std::streambuf* copyTarget);

#endif  // MAIN_STREAM_INSTALL_RUN_H_
