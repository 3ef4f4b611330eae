// Package records: one record per package the installer handles, whether it
// is installed (InstalledPackage), found as a file in a download directory
// (PackageFile), being read from a stream, or a member inside a bundle.
// Records live on the heap and are handled by pointer; the Repository owns the
// installed ones for the rest of the process.
#ifndef REPO_PACKAGE_H_
#define REPO_PACKAGE_H_

#include <cstdint>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One entry of a depends, provides or conflicts list, and the reference from a
// bundle member to its bundle. A bound of 0 means "no bound".
struct Dependency {
  std::string name;
  uint32_t minVersion = 0;
  uint32_t maxVersion = 0;
  int32_t order = 0;  // order hint of a provides entry
};

// Header flag bits.
constexpr uint32_t kFlagBootImage = 1;  // the package is a boot image
constexpr uint32_t kFlagNoMetaFiles =
    2;  // no repository meta files are written

class Package {
 public:
  explicit Package(const std::string& name = std::string());
  virtual ~Package();
  Package(const Package&) = default;
  Package& operator=(const Package&) = default;

  std::string name;
  uint32_t version = 0;
  uint32_t buildTime = 0;  // seconds since 1970-01-01 UTC
  uint32_t flags = 0;
  std::string text24;
  std::string architecture;
  std::string text2;
  std::string note;
  bool storedAsImage = false;
  std::vector<Dependency> depends;
  std::vector<Dependency> provides;
  std::vector<Dependency> conflicts;
  bool isBundle = false;
  // Members of a bundle found as a package file. Not owned: the code that
  // made them deletes them.
  std::list<Package*> members;
};

// Scheduled action of an installed package; the repository's schedule file
// holds its word (actionWord).
enum ScheduledAction : int32_t {
  kActionNone = 0,
  kActionUninstall = 1,
  kActionEnable = 2,
  kActionDisable = 3,
};

// "", "uninstall", "enable", "disable" for the four actions; "" for any other
// value the type can hold.
const char* actionWord(ScheduledAction action);

class InstalledPackage : public Package {
 public:
  explicit InstalledPackage(const std::string& name = std::string());

  std::set<std::string> files;  // absolute paths of every owned file
  Dependency bundle;            // empty name: not a bundle member
  bool disabled = false;
  bool userChoice = false;
  ScheduledAction action = kActionNone;
};

// A candidate package file found in a download directory.
class PackageFile : public Package {
 public:
  PackageFile();

  std::string path;
  std::string sourcePath;
  uint32_t length = 0;  // totalLength of the container header
  bool unrecorded = false;
};

// Predicates. They change nothing.
bool isPlaceholder(const Package& p);
bool satisfies(const Package& p, const Dependency& d);
bool providesMatch(const Package& p, const Dependency& d);
bool dependsOn(const Package& a, const Package& b);
bool overrides(const Package& a, const Package& b);
bool matchesName(const Package& p, const std::string& name);
// +1 when a is newer than b, -1 when older, 0 when the same or unrelated.
int compareVersion(const Package& a, const Package& b);

// Lookups over a list of installed records, in list order.
using PackageList = std::vector<InstalledPackage*>;
// The position of the first record called name; none when there is none.
std::optional<size_t> findIndex(const PackageList& packages,
                                const std::string& name);
InstalledPackage* find(const PackageList& packages, const std::string& name);
void collectSatisfying(const PackageList& packages, const Dependency& d,
                       std::vector<InstalledPackage*>* out,
                       bool includeDisabled);
InstalledPackage* findOverriding(const PackageList& packages, const Package& p);

// Text forms used in messages.
std::string fullName(const Package& p);              // name-version
std::string dependencyText(const Dependency& d);     // name[-minVersion]
std::string displayName(const InstalledPackage& p);  // bundle text for members

#endif  // REPO_PACKAGE_H_
