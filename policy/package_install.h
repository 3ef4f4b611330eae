// Installing one package from a PackageReader that stands on its header
// part: admission, replacement of the installed version, extraction,
// signature check, the new repository entry, and handing the new record to
// the Repository. Every file change is a Manifest entry; the calling run
// commits or cancels it.
#ifndef POLICY_PACKAGE_INSTALL_H_
#define POLICY_PACKAGE_INSTALL_H_

#include <map>
#include <string>

#include "policy/install_flags.h"

class InstalledPackage;
class Manifest;
class PackageReader;
class Repository;
struct Dependency;

// Installed packages whose enabled or disabled state a user chose: name to
// the disabled flag.
using UserChoices = std::map<std::string, bool>;

struct InstallResult {
  // The package is installed, or already stood installed.
  bool ok = false;
  // The record that now stands for the package. Null when ok is false, and
  // also when the scheduled-action pass that follows an installation took
  // the new record out again (it is then deleted).
  InstalledPackage* record = nullptr;
  std::string name;  // the package's name as read
  // The repository directory of a package kept as its image, set once its
  // header is read, whatever comes after; empty for any other package.
  std::string repoDir;
  // A boot image was installed with "bootimage" set; with a reinstall asked
  // for, the package already stood installed as a boot image.
  bool bootImage = false;
};

// bundleRef is given for a bundle member.
InstallResult installFromStream(Repository& repository, Manifest& manifest,
                                PackageReader& reader, InstallFlags flags,
                                const UserChoices& userChoices,
                                const Dependency* bundleRef);

#endif  // POLICY_PACKAGE_INSTALL_H_
