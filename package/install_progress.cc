/*
 * Builds the label "installing", plus a disabled marker for a disabled package outside any bundle,
 * then the display name, and draws a bar at the reader's absolute position out of its total
 * length.
 */
#include "package/install_progress.h"

#include <string>

#include "console/console.h"
#include "package/package_reader.h"
#include "repo/package.h"

void showInstallProgress(Console& console, const InstalledPackage& package,
                         const PackageReader& reader) {
  std::string label = "installing ";
  if (package.disabled && package.bundle.name.empty()) label += " (disabled) ";
  label += displayName(package);
  showProgress(console, label, reader.absolutePosition(), reader.totalLength());
}
