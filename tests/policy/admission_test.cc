/*
 * Checks checkAdmission, which weighs one package record against a repository of installed records
 * and returns a bitmask of findings. A table of scenarios drives most of the checks, and one loop
 * covers the rules for names. Each table row is built into a fresh repository with architecture
 * i386 and run once. It is then checked four ways: the returned bitmask, the messages recorded on
 * the repository console, the same messages printed to stdout one per line, and the record states,
 * which must come out unchanged. The second test holds versions one below and exactly at a device
 * minimum against names that are and are not system names.
 */
#include "policy/admission.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "policy/policy_fixtures.h"
#include "repo/platform.h"
#include "repo/repository.h"
#include "repo/version.h"

namespace {

using namespace install_flag;
using namespace outcome;

// Each row gives the installed records in repository order, the candidate record, the tolerated
// flags and the device flagged state, then the expected bitmask and console messages. No row
// expects more than one message: once a finding is reported, later findings only add their bit. In
// the row where an already installed package also misses a dependency, only the omission warning
// appears.
struct AdmissionCase {
  const char* title;
  // Record descriptions for addRecords, added in this order; when two share a name, the first is
  // the one compared, so X v=1.1 against X v=1.0 and X v=2.0 is an upgrade.
  std::vector<std::string> installed;
  std::string package;
  // Install flags that silence the matching finding while its bit stays in the outcome; rows pass
  // 0xFFFFFFFF to set every flag, and the flagged-state warning is printed even then.
  InstallFlags tolerated;
  // Copied into repository.device.flagged; in that state a candidate built earlier than the
  // installed record of its name gets Unmet and Conflict with a warning, even when its version is
  // higher.
  bool flagged;
  // Bitmask of outcome values joined with |; 0 means the package is admitted with nothing to
  // report, as for a branding package over a newer one.
  AdmissionOutcome expected;
  std::vector<std::string> messages;
};

// Failures name the scenario rather than dump its bytes.
void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.title; }

// One case per row, laid out as a table.
// clang-format off
const AdmissionCase kAdmissionCases[] = {
    {"nothing installed", {}, "X", 0, false, 0, {}},
    {"same version and build",
     {"X"}, "X", 0, false, SameVersion,
     {"WARNING: omitting package X-1.0: it is already installed"}},
    {"same version and build, reinstall tolerated",
     {"X"}, "X", allowReinstall, false, SameVersion, {}},
    {"same version built later is an upgrade",
     {"X t=100"}, "X t=101", 0, false, Upgrade, {}},
    {"higher version is an upgrade, whatever the build time",
     {"X v=1.0 t=900"}, "X v=1.1 t=100", 0, false, Upgrade, {}},
    {"installed newer",
     {"X v=1.2"}, "X v=1.1", 0, false, Downgrade,
     {"WARNING: omitting package X-1.1: newer package X-1.2 is already installed"}},
    {"installed newer, downgrade tolerated",
     {"X v=1.2"}, "X v=1.1", allowDowngrade, false, Downgrade, {}},
    {"same version built earlier is a downgrade",
     {"X t=200"}, "X t=100", allowReinstall, false, Downgrade,
     {"WARNING: omitting package X-1.0: newer package X-1.0 is already installed"}},
    {"first record of a name is the installed one",
     {"X v=1.0", "X v=2.0"}, "X v=1.1", 0, false, Upgrade, {}},

    {"flagged: installed built later, new version higher",
     {"X v=1.0 t=200"}, "X v=1.1 t=100", 0, true, Unmet | Conflict | Upgrade,
     {"WARNING: cannot install older X-1.1: router in flagged state"}},
    {"flagged: the warning whatever is tolerated",
     {"X v=1.0 t=200"}, "X v=1.1 t=100", 0xFFFFFFFF, true,
     Unmet | Conflict | Upgrade,
     {"WARNING: cannot install older X-1.1: router in flagged state"}},
    {"flagged: later messages are held back",
     {"X v=1.2 t=200"}, "X v=1.1 t=100 arch=mips dep=Q", 0, true,
     Unmet | Conflict | Downgrade,
     {"WARNING: cannot install older X-1.1: router in flagged state"}},
    {"flagged: installed built earlier",
     {"X t=100"}, "X t=200", 0, true, Upgrade, {}},
    {"flagged: equal build times",
     {"X"}, "X", allowReinstall, true, SameVersion, {}},
    {"flagged: another name built later does not count",
     {"Y t=900"}, "X t=100", 0, true, 0, {}},

    {"branding over newer branding",
     {"branding v=2.0"}, "branding v=1.0", 0, false, 0, {}},
    {"branding over the same branding",
     {"branding"}, "branding", 0, false, 0, {}},
    {"branding built earlier, flagged",
     {"branding t=900"}, "branding t=100", 0, true, 0, {}},
    {"branding still needs its dependencies",
     {"branding"}, "branding dep=Q", 0, false, Unmet,
     {"ERROR: can not install branding-1.0: Q is not installed, but is required"}},

    {"other architecture",
     {}, "X arch=mips", 0, false, Unmet,
     {"ERROR: can not install X-1.0: it is not made for i386, but for mips"}},
    {"other architecture, unmet tolerated",
     {}, "X arch=mips", allowUnmet, false, Unmet, {}},
    {"same architecture", {}, "X arch=i386", 0, false, 0, {}},
    {"empty architecture passes", {}, "X", 0, false, 0, {}},

    {"two missing dependencies: one error, the first",
     {}, "X dep=A@1.2 dep=B", 0, false, Unmet,
     {"ERROR: can not install X-1.0: A-1.2 is not installed, but is required"}},
    {"dependency too old",
     {"A v=1.1"}, "X dep=A@1.2", 0, false, Unmet,
     {"ERROR: can not install X-1.0: A-1.2 is not installed, but is required"}},
    {"second dependency missing",
     {"A"}, "X dep=A dep=B", 0, false, Unmet,
     {"ERROR: can not install X-1.0: B is not installed, but is required"}},
    {"dependency satisfied only by a disabled record",
     {"A off"}, "X dep=A", 0, false, Unmet,
     {"ERROR: can not install X-1.0: A is not installed, but is required"}},
    {"dependency provided by another record",
     {"B prov=A"}, "X dep=A", 0, false, 0, {}},
    {"dependency satisfied only by a placeholder",
     {"A placeholder"}, "X dep=A", 0, false, Unmet,
     {"ERROR: can not install X-1.0: A is not installed, but is required"}},
    {"installed record of the same name provides",
     {"X v=1.0 prov=A"}, "X v=1.1 dep=A", 0, false, Upgrade, {}},

    {"enabled record conflicting with the package",
     {"Y conf=X"}, "X", 0, false, Conflict,
     {"ERROR: can not install X-1.0: it conflicts with Y-1.0"}},
    {"conflict tolerated", {"Y conf=X"}, "X", allowConflict, false, Conflict, {}},
    {"disabled record does not block", {"Y off conf=X"}, "X", 0, false, 0, {}},
    {"the package's own conflicts do not block it",
     {"Y"}, "X conf=Y", 0, false, 0, {}},
    {"installed record of the same name can block",
     {"X v=1.0 conf=X@1.1"}, "X v=1.1", 0, false, Upgrade | Conflict,
     {"ERROR: can not install X-1.1: it conflicts with X-1.0"}},
    {"first blocker is named",
     {"Y conf=X", "Z conf=X"}, "X", 0, false, Conflict,
     {"ERROR: can not install X-1.0: it conflicts with Y-1.0"}},

    {"already installed, then a missing dependency: one message",
     {"X"}, "X dep=Q", 0, false, SameVersion | Unmet,
     {"WARNING: omitting package X-1.0: it is already installed"}},
    {"tolerated missing dependency, untolerated conflict",
     {"Y conf=X"}, "X dep=Q", allowUnmet, false, Unmet | Conflict,
     {"ERROR: can not install X-1.0: it conflicts with Y-1.0"}},
    {"tolerated downgrade, then the architecture",
     {"X v=1.2"}, "X v=1.1 arch=mips", allowDowngrade, false,
     Downgrade | Unmet,
     {"ERROR: can not install X-1.1: it is not made for i386, but for mips"}},
    {"architecture reported, dependency and conflict held back",
     {"Y conf=X"}, "X arch=mips dep=Q", 0, false, Unmet | Conflict,
     {"ERROR: can not install X-1.0: it is not made for i386, but for mips"}},
    {"everything tolerated",
     {"X v=1.2", "Y conf=X"}, "X v=1.1 arch=mips dep=Q", 0xFFFFFFFF, false,
     Downgrade | Unmet | Conflict, {}},
};
// clang-format on

class AdmissionTest : public testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTest, OutcomeAndTheOneMessage) {
  const AdmissionCase& c = GetParam();
  SCOPED_TRACE(c.title);
  Repository repository;
  // Matches the i386 named in the architecture errors; a record with no arch passes against it,
  // while one with arch=mips is Unmet.
  repository.architecture = "i386";
  repository.device.flagged = c.flagged;
  addRecords(repository, c.installed);
  // makeRecord returns a record the test owns; it is not added to the repository here, so it is
  // weighed only against the installed rows.
  std::unique_ptr<InstalledPackage> package(makeRecord(c.package));
  // Snapshot of every record's state, compared at the end, since the check may only report and
  // must not schedule actions on installed records.
  const std::string before = describeStates(repository);

  // The check prints what it records; capturing stdout lets the test compare the printed text with
  // the console list.
  testing::internal::CaptureStdout();
  const AdmissionOutcome got =
      checkAdmission(repository, *package, c.tolerated);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(c.expected, got);
  EXPECT_EQ(c.messages, repository.console.messages);
  std::string printed;
  // The expected printed text is each message followed by a newline, so a row with no messages
  // expects empty output.
  for (const std::string& line : c.messages) printed += line + "\n";
  EXPECT_EQ(printed, out);
  EXPECT_EQ(before, describeStates(repository)) << "the repository changed";
}

INSTANTIATE_TEST_SUITE_P(Table, AdmissionTest,
                         testing::ValuesIn(kAdmissionCases));

// Only "system" and names beginning with "orvane" are held to the minimum.
TEST(AdmissionMinimumVersion, OnlySystemPackagesAreHeldToIt) {
  // The minimum the packages are held to; below is the highest version that fails it, one less
  // than the minimum.
  const uint32_t minimum = makeVersion(6, 40, 'f', 0);
  const uint32_t below = minimum - 1;
  struct Row {
    const char* name;
    bool held;
  };
  // Matching is case-sensitive and anchored: the exact name system and any name starting with
  // orvane are held, while systems, xorvane and Orvane pass.
  const Row rows[] = {
      {"system", true},   {"orvane", true},   {"orvane-wifi", true},
      {"systems", false}, {"xorvane", false}, {"Orvane", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Repository repository;
    repository.architecture = "i386";
    repository.device.minSystemVersion = minimum;
    InstalledPackage package(row.name);
    package.version = below;
    const bool unmet = row.held;
    testing::internal::CaptureStdout();
    EXPECT_EQ(unmet ? Unmet : 0u, checkAdmission(repository, package, 0));
    testing::internal::GetCapturedStdout();
    std::vector<std::string> expected;
    if (unmet) {
      // The error names the package by fullName and shows the minimum as version2string renders
      // it.
      expected.push_back("ERROR: omitting package " + fullName(package) +
                         ": min Orvane version is " + version2string(minimum));
    }
    EXPECT_EQ(expected, repository.console.messages);

    // At the minimum itself the package passes.
    InstalledPackage atMinimum(row.name);
    // At exactly the minimum the check passes, so a version is held back only when strictly lower;
    // this second call's messages are not checked.
    atMinimum.version = minimum;
    EXPECT_EQ(0u, checkAdmission(repository, atMinimum, 0));
  }
}

}  // namespace
