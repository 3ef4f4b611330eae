// Installs what one package stream holds: a single package, or a bundle with
// its member packages. Used once by the standard-input flow and once per
// package file by the upgrade run. Everything it stages stays in the
// Manifest whatever the result; the caller commits or cancels.
#ifndef MAIN_STREAM_INSTALL_RUN_H_
#define MAIN_STREAM_INSTALL_RUN_H_

#include <istream>
#include <streambuf>
#include <string>

#include "policy/package_install.h"
#include "policy/install_flags.h"

class Manifest;
class Repository;

// Result codes.
constexpr int kStreamInstalled = 0;
constexpr int kStreamUnusable = 1;     // unreadable, blocked, not written, refused single package
constexpr int kStreamRefused = 2;      // bundle refused, member failed, stray part after members
constexpr int kStreamEmptyBundle = 3;  // a bundle without any member

// copyTarget receives every byte read from source (may be null); repoDirOut
// and bootImageOut may be null.
int streamInstallRun(Repository& repository, Manifest& manifest,
                     std::istream& source, InstallFlags flags,
                     const UserChoices& userChoices,
                     std::streambuf* copyTarget, std::string* repoDirOut,
                     bool* bootImageOut);

#endif  // MAIN_STREAM_INSTALL_RUN_H_
