// The status line while a package installs: "installing <name> [###   ]",
// the bar following the reader through the package file. A package installed
// disabled on its own (not as a bundle member) says so before its name.
#ifndef PACKAGE_INSTALL_PROGRESS_H_
#define PACKAGE_INSTALL_PROGRESS_H_

struct Console;
class InstalledPackage;
class PackageReader;

void showInstallProgress(Console& console, const InstalledPackage& package,
                         const PackageReader& reader);

#endif  // PACKAGE_INSTALL_PROGRESS_H_
