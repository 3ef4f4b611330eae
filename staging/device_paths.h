// Every path of the device that the installer reads or writes, named once.
// "/flash" survives a restart; "/ram" is a RAM disk that a restart empties;
// "/rw" is where the rest of the system leaves packages and requests. The
// device root of a test is set up with the same paths.
#ifndef STAGING_DEVICE_PATHS_H_
#define STAGING_DEVICE_PATHS_H_

// The flash: everything installed lives below it.
constexpr char kFlashRoot[] = "/flash";
// The files of a package installed disabled, below the package's name.
constexpr char kDisabledFilesRoot[] = "/flash/x/";
// The boot file system mounted on the flash; its free space is counted apart.
constexpr char kBootFileSystem[] = "/flash/boot";
// The boot image of the package that has one; its repository entry links it.
constexpr char kBootImagePath[] = "/flash/bootimage";
// The flash's staging directory; it also holds the commit record.
constexpr char kFlashStagingDir[] = "/flash/.staging";
// The commit record, on disk from the commit point until every step is.
constexpr char kCommitRecordPath[] = "/flash/.staging/COMMIT";
// Empty marker: a run committed or saved a change of the installed packages.
constexpr char kChangedMarkerPath[] = "/flash/PCKGS_CHANGED";
// Empty marker: a boot-image or branding package went in.
constexpr char kUpgradedMarkerPath[] = "/flash/UPGRADED";
// The post-install log, the message lines of the install runs.
constexpr char kPostLogPath[] = "/flash/postlog";
// The repository: one directory per installed package, name and "/" added.
constexpr char kRepositoryRoot[] = "/flash/var/pdb/";
// Package files kept on flash, scanned when the download directory has none.
constexpr char kFlashPackageDir[] = "/flash/rw/pckg/";
// The last place package files are looked for.
constexpr char kFlashVarPackageDir[] = "/flash/var/pckg/";

// The RAM disk: where a file is staged when the flash has no room beside it.
constexpr char kRamRoot[] = "/ram";
// The Manifest a "--safe" upgrade saves for a later "--commit" or "--cancel".
constexpr char kSavedManifestPath[] = "/ram/MANIFEST";
// Allows downgrades; the number it holds is the lowest version accepted.
constexpr char kDowngradeMarkerPath[] = "/ram/DOWNGRADE";
// Present: a package with only a legacy signature is refused.
constexpr char kSecureMarkerPath[] = "/ram/SECURE";
// The schedule files, sanitised package name and "/schedule" added.
constexpr char kScheduleRoot[] = "/ram/pdb/";

// Where downloaded package files wait to be installed at the next start.
constexpr char kDownloadDir[] = "/rw/pckg/.download/";
// Present: the download directory is not looked at.
constexpr char kDownloadIgnoreMarker[] = "/rw/pckg/.download/IGNORE";
// Images of installed packages kept outside their entries, one per entry name.
constexpr char kImageDirectory[] = "/rw/pckg/.images/";
// Empty marker: an old system needs converting before the next start.
constexpr char kConvertMarkerPath[] = "/rw/CONVERT";

// Where files are staged when there is no RAM disk (a host, not a router).
constexpr char kHostTempDir[] = "/tmp";
// The flash driver, asked for the processor class of some boards.
constexpr char kFlashDevice[] = "/dev/flash";

#endif  // STAGING_DEVICE_PATHS_H_
