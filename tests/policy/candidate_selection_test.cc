/*
 * Tests the candidate selection helpers through tables that build records from compact description
 * strings. selectCandidates is run on a list of candidates with a downgrade floor and a report
 * switch, and its drops, final order and warnings are compared. The same rows are rerun with
 * reporting off to show that the result does not depend on it. providerState is checked for how
 * the pending actions of several records combine into one state. requireDependencies and
 * keepNeeded are checked for the actions they set or cancel on records that another record needs,
 * read back through describeStates.
 */
#include "policy/candidate_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "policy/policy_fixtures.h"
#include "repo/repository.h"

namespace {

// ---------------------------------------------------------------------------
// selectCandidates

struct SelectionCase {
  const char* title;
  std::vector<std::string> candidates;
  // Downgrade floor parsed by version, with nullptr selecting kNoDowngradeFloor; any floor, even
  // 0.0, also makes the older of two same-named records win.
  const char* floor;  // nullptr: normal mode
  // Copied into device.flagged; then a candidate built earlier than another candidate is dropped,
  // even across names and even when its version is higher, while equal build times drop nothing.
  bool flagged;
  // Space-separated full names as describeNames prints them, empty when every candidate is
  // dropped; in the floor 1.2 row, A v=1.1 is dropped as not allowed yet still makes A v=1.3 drop
  // as older, leaving nothing.
  std::string result;                 // full names in the resulting order
  std::vector<std::string> messages;  // with report on; none with it off
};

// Failures name the scenario rather than dump its bytes.
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.title; }

// One case per row, laid out as a table.
// clang-format off
const SelectionCase kSelectionCases[] = {
    // Choice among records of one name.
    {"normal mode keeps the newer", {"A v=1.1", "A v=1.2"}, nullptr, false,
     "A-1.2",
     {"WARNING: omitting package A-1.1: newer package is already provided"}},
    {"normal mode, newer first", {"A v=1.2", "A v=1.1"}, nullptr, false,
     "A-1.2",
     {"WARNING: omitting package A-1.1: newer package is already provided"}},
    {"equal versions: the later build", {"A t=300", "A t=200"}, nullptr, false,
     "A-1.0",
     {"WARNING: omitting package A-1.0: newer package is already provided"}},
    {"downgrade mode keeps the older", {"A v=1.1", "A v=1.2"}, "0.0", false,
     "A-1.1",
     {"WARNING: omitting package A-1.2: older package is already provided"}},
    {"three of a name, normal", {"A v=1.2", "A v=1.3", "A v=1.1"}, nullptr,
     false, "A-1.3",
     {"WARNING: omitting package A-1.2: newer package is already provided",
      "WARNING: omitting package A-1.1: newer package is already provided"}},
    {"identical records drop each other", {"A", "B", "A"}, nullptr, false,
     "B-1.0", {}},

    // The downgrade floor.
    {"below the floor", {"A v=1.1", "B v=1.2"}, "1.2", false, "B-1.2",
     {"WARNING: ommitting package A-1.1: not allowed"}},
    {"below the floor, before any other comparison",
     {"A v=1.1", "A v=1.0"}, "1.2", false, "",
     {"WARNING: ommitting package A-1.1: not allowed",
      "WARNING: ommitting package A-1.0: not allowed"}},
    // A candidate below the floor still weighs against the others.
    {"a dropped candidate still counts", {"A v=1.1", "A v=1.3"}, "1.2", false,
     "",
     {"WARNING: ommitting package A-1.1: not allowed",
      "WARNING: omitting package A-1.3: older package is already provided"}},
    {"no floor: any version passes", {"A v=0.1"}, nullptr, false, "A-0.1", {}},

    // The flagged state.
    {"flagged: earlier build of another name", {"A t=100", "B t=200"},
     nullptr, true, "B-1.0",
     {"WARNING: ommiting older package A-1.0: router in flagged state"}},
    {"flagged: one message per dropped candidate",
     {"A t=100", "B t=200", "C t=300"}, nullptr, true, "C-1.0",
     {"WARNING: ommiting older package A-1.0: router in flagged state",
      "WARNING: ommiting older package B-1.0: router in flagged state"}},
    {"flagged: a newer version built earlier goes",
     {"A v=1.2 t=100", "A v=1.1 t=200"}, nullptr, true, "",
     {"WARNING: ommiting older package A-1.2: router in flagged state",
      "WARNING: omitting package A-1.1: newer package is already provided"}},
    {"flagged: equal build times", {"A", "B"}, nullptr, true,
     "B-1.0 A-1.0", {}},
    {"not flagged: build times of other names do not count",
     {"A t=100", "B t=200"}, nullptr, false, "B-1.0 A-1.0", {}},

    // Bundles against packages named like a member.
    {"bundle wins a tie with a member's package",
     {"A", "B isbundle member=A"}, nullptr, false, "B-1.0", {}},
    {"bundle wins a tie, bundle first",
     {"B isbundle member=A", "A"}, nullptr, false, "B-1.0", {}},
    {"newer member beats the package",
     {"A v=1.1", "B isbundle member=A@1.2"}, nullptr, false, "B-1.0",
     {"WARNING: omitting package A-1.1: newer package is already provided"}},
    {"newer package beats the bundle",
     {"A v=1.3", "B isbundle member=A@1.2"}, nullptr, false, "A-1.3",
     {"WARNING: omitting package B-1.0: newer package is already provided"}},
    {"two identical bundles drop each other",
     {"B isbundle member=A", "B isbundle member=A"}, nullptr, false, "", {}},

    // Order.
    {"dependency first", {"A dep=B", "B"}, nullptr, false, "B-1.0 A-1.0", {}},
    {"already in order", {"B", "A dep=B"}, nullptr, false, "B-1.0 A-1.0", {}},
    {"unrelated come out reversed", {"A", "B", "C"}, nullptr, false,
     "C-1.0 B-1.0 A-1.0", {}},
    {"overriding first", {"P1", "P2 conf=P1"}, nullptr, false,
     "P2-1.0 P1-1.0", {}},
    {"overriding by provides order", {"P1 prov=S:1", "P2 prov=S:2"}, nullptr,
     false, "P2-1.0 P1-1.0", {}},
    {"chain", {"A dep=B", "B dep=C", "C"}, nullptr, false,
     "C-1.0 B-1.0 A-1.0", {}},
    {"placed after the nearest related one", {"C", "A dep=C", "B"}, nullptr,
     false, "B-1.0 C-1.0 A-1.0", {}},
    {"nearest counted from the back", {"B", "C", "A dep=B dep=C"}, nullptr,
     false, "C-1.0 B-1.0 A-1.0", {}},
    {"dependency through a provided name", {"A dep=S", "B prov=S"}, nullptr,
     false, "B-1.0 A-1.0", {}},
    {"dependency on a bundle's member", {"A dep=M", "B isbundle member=M"},
     nullptr, false, "B-1.0 A-1.0", {}},
    {"dependency cycle still ends", {"A dep=B", "B dep=A"}, nullptr, false,
     "A-1.0 B-1.0", {}},
    {"chain joined only through a later package",
     {"A", "C dep=B", "B dep=A"}, nullptr, false, "A-1.0 B-1.0 C-1.0", {}},
    {"three-way cycle still ends", {"A dep=C", "B dep=A", "C dep=B"}, nullptr,
     false, "A-1.0 B-1.0 C-1.0", {}},
};
// clang-format on

class SelectionTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionTest, DropsAndOrders) {
  const SelectionCase& c = GetParam();
  SCOPED_TRACE(c.title);
  const uint32_t floor =
      c.floor != nullptr ? version(c.floor) : kNoDowngradeFloor;
  // Every row runs twice on fresh records; the kept list must match both times, while messages are
  // expected only with reporting on and nothing may be printed with it off.
  for (bool report : {true, false}) {
    SCOPED_TRACE(report ? "report on" : "report off");
    std::vector<std::unique_ptr<Package>> owned;
    // Holds the member records that makeRecord creates for bundle descriptions, kept alive until
    // the checks finish.
    std::vector<std::unique_ptr<Package>> members;
    // selectCandidates edits this list in place, removing dropped candidates and reordering the
    // rest, and the result is read from it afterwards.
    std::vector<Package*> list;
    for (const std::string& line : c.candidates) {
      owned.emplace_back(makeRecord(line, &members));
      list.push_back(owned.back().get());
    }
    Repository repository;
    repository.device.flagged = c.flagged;
    testing::internal::CaptureStdout();
    selectCandidates(repository, list, floor, report);
    const std::string out = testing::internal::GetCapturedStdout();
    // Order seen in the rows: a dependency comes before its dependent, and a record that conflicts
    // with another, or provides a name at a higher number, comes before it. Unrelated records come
    // out reversed, and cycles still end; for C, A dep=C, B the result is B C A.
    EXPECT_EQ(c.result, describeNames(list, true));
    const std::vector<std::string> none;
    EXPECT_EQ(report ? c.messages : none, repository.console.messages);
    if (!report) {
      EXPECT_EQ("", out);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SelectionTest,
                         testing::ValuesIn(kSelectionCases));

// Runs selection on the repository's own InstalledPackage pointers: A v=0.9 drops as older than A
// dep=B, and B moves ahead of the A that needs it, so the list ends as packages[1] then
// packages[0], the same objects rather than copies.
TEST(SelectCandidates, InstalledRecordsKeepTheirIdentity) {
  Repository repository;
  addRecords(repository, {"A dep=B", "B", "A v=0.9"});
  // A copy of the pointer list, so repository.packages keeps its original order for the
  // comparisons below.
  std::vector<InstalledPackage*> list = repository.packages;
  selectCandidates(repository, list, kNoDowngradeFloor, false);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(repository.packages[1], list[0]);
  EXPECT_EQ(repository.packages[0], list[1]);
}

// ---------------------------------------------------------------------------
// providerState

struct ProviderCase {
  std::vector<std::string> providers;
  ProviderState expected;
};

// One case per row, laid out as a table.
// clang-format off
const ProviderCase kProviderCases[] = {
    {{}, ProviderState::Missing},
    {{"P"}, ProviderState::Served},
    {{"P off"}, ProviderState::Dormant},
    {{"P off do=enable"}, ProviderState::Served},
    {{"P off do=disable"}, ProviderState::Dormant},
    {{"P off do=uninstall"}, ProviderState::Dormant},
    {{"P do=disable"}, ProviderState::Dormant},
    {{"P do=uninstall"}, ProviderState::Missing},
    {{"P do=enable"}, ProviderState::Served},
    {{"P do=uninstall", "Q do=enable"}, ProviderState::Served},
    {{"P do=uninstall", "Q off"}, ProviderState::Dormant},
    {{"P off", "Q"}, ProviderState::Served},
    {{"P do=disable", "Q off do=enable"}, ProviderState::Served},
};
// clang-format on

TEST(ProviderState, Table) {
  // Every record added is passed as a provider. The rows give Served when any record ends up
  // enabled, whether enabled with no action, enabled with an enable request, or disabled with an
  // enable request. Otherwise they give Dormant when one stays or becomes disabled, even if also
  // scheduled for uninstall, and Missing when there are none or every enabled one is being
  // uninstalled.
  for (const ProviderCase& c : kProviderCases) {
    Repository repository;
    addRecords(repository, c.providers);
    SCOPED_TRACE(describeStates(repository));
    EXPECT_EQ(c.expected, providerState(repository.packages));
  }
}

TEST(ProviderState, Values) {
  // Pins the integer values of the three states; none of them is 2.
  EXPECT_EQ(0, static_cast<int>(ProviderState::Served));
  EXPECT_EQ(1, static_cast<int>(ProviderState::Missing));
  EXPECT_EQ(3, static_cast<int>(ProviderState::Dormant));
}

// ---------------------------------------------------------------------------
// requireDependencies and keepNeeded: the first record of each scenario is
// the one whose needs are walked.

struct NeedsCase {
  const char* title;
  std::vector<std::string> records;
  // Message level passed to requireDependencies; 0 silences the warnings while the same actions
  // are still cancelled or set.
  uint32_t level;
  // describeStates output: each record's name in repository order, with :off when disabled and
  // :action when one is scheduled; a cancelled request simply disappears, as Y do=uninstall
  // becomes Y.
  std::string states;  // after the walk
  std::vector<std::string> messages;
};

// Failures name the scenario rather than dump its bytes.
void PrintTo(const NeedsCase& c, std::ostream* os) { *os << c.title; }

// One case per row, laid out as a table.
// clang-format off
const NeedsCase kNeedsCases[] = {
    {"needed record scheduled for uninstall", {"X dep=Y", "Y do=uninstall"},
     1, "X Y", {"WARNING: can not uninstall Y-1.0: X depends on it"}},
    {"silent at level 0", {"X dep=Y", "Y do=uninstall"}, 0, "X Y", {}},
    {"needed record scheduled for disabling", {"X dep=Y@1.0", "Y do=disable"},
     1, "X Y", {"WARNING: can not disable Y-1.0: X depends on it"}},
    {"disabled needed record is enabled, then its own needs",
     {"X dep=Y", "Y off dep=Z", "Z off do=uninstall"}, 1,
     "X Y:off:enable Z:off",
     {"WARNING: can not uninstall Z-1.0: Y depends on it"}},
    {"served dependency: nothing to do", {"X dep=Y", "Y", "Y off"}, 1,
     "X Y Y:off", {}},
    {"no provider at all stops the walk",
     {"X dep=Q dep=Y", "Y do=uninstall"}, 1, "X Y:uninstall", {}},
    {"provider by provides", {"X dep=S", "P off prov=S"}, 1,
     "X P:off:enable", {}},
    {"the newest of a name is chosen",
     {"X dep=Y", "Y v=1.1 off", "Y v=1.2 off", "Y v=1.0 off"}, 1,
     "X Y:off Y:off:enable Y:off", {}},
    // Unrelated providers come out of the selection reversed, and the last
    // one is taken: the first in the repository.
    {"the last of the selected providers is chosen",
     {"X dep=S", "P1 off prov=S", "P2 off prov=S"}, 1,
     "X P1:off:enable P2:off", {}},
    {"selection drops every provider: entry skipped",
     {"X dep=Y dep=Z", "Y off", "Y off", "Z do=uninstall"}, 1,
     "X Y:off Y:off Z", {"WARNING: can not uninstall Z-1.0: X depends on it"}},
    {"bundle record kept for its member",
     {"M bundle=B", "B isbundle do=uninstall"}, 1, "M B",
     {"WARNING: can not uninstall B-1.0: M depends on it"}},
    {"disabled bundle record enabled for its member",
     {"M off do=enable bundle=B", "B off isbundle"}, 1,
     "M:off:enable B:off:enable", {}},
    {"member of a bundle that is not installed", {"M bundle=B dep=Y", "Y off"},
     1, "M Y:off:enable", {}},
    {"dependency cycle through cancelled requests",
     {"X dep=Y", "Y off do=uninstall dep=Z", "Z off do=disable dep=Y"}, 1,
     "X Y:off:enable Z:off:enable",
     {"WARNING: can not uninstall Y-1.0: X depends on it",
      "WARNING: can not disable Z-1.0: Y depends on it"}},
    {"dependency cycle of disabled records",
     {"X dep=Y", "Y off dep=Z", "Z off dep=Y"}, 1,
     "X Y:off:enable Z:off:enable", {}},
    {"bundle references in a loop",
     {"A off do=enable bundle=B", "B off bundle=A"}, 1,
     "A:off:enable B:off:enable", {}},
    {"bundle referring to itself", {"A off do=enable bundle=A dep=Y", "Y off"},
     1, "A:off:enable Y:off:enable", {}},
};
// clang-format on

class NeedsTest : public testing::TestWithParam<NeedsCase> {};

TEST_P(NeedsTest, RequireDependencies) {
  const NeedsCase& c = GetParam();
  SCOPED_TRACE(c.title);
  Repository repository;
  addRecords(repository, c.records);
  testing::internal::CaptureStdout();
  // Walks the needs of the first record; in the no-provider row X needs Q and Y, but Q has no
  // record at all, so the walk stops there and Y keeps its uninstall.
  requireDependencies(repository, repository.packages[0], c.level);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.states, describeStates(repository));
  EXPECT_EQ(c.messages, repository.console.messages);
  // Printed output is only required to be empty when no message is expected; otherwise its text is
  // not compared.
  if (c.messages.empty()) {
    EXPECT_EQ("", out);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, NeedsTest, testing::ValuesIn(kNeedsCases));

TEST(KeepNeeded, Table) {
  struct Row {
    const char* needed;
    const char* states;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {"Y", "Y X", {}},
      {"Y do=enable", "Y:enable X", {}},
      {"Y off", "Y:off:enable X", {}},
      {"Y off do=enable", "Y:off:enable X", {}},
      {"Y off do=disable",
       "Y:off X",
       {"WARNING: can not disable Y-1.0: X depends on it"}},
      {"Y do=uninstall",
       "Y X",
       {"WARNING: can not uninstall Y-1.0: X depends on it"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.needed);
    Repository repository;
    addRecords(repository, {row.needed, "X dep=Y"});
    testing::internal::CaptureStdout();
    // packages[0] is the needed record Y and packages[1] the needer X. The rows show enable
    // requests kept or added, and a disable on a disabled record cancelled with a warning but not
    // turned into an enable. They also show an uninstall cancelled with a warning.
    keepNeeded(repository, repository.packages[0], repository.packages[1], 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(row.states, describeStates(repository));
    EXPECT_EQ(row.messages, repository.console.messages);
  }
}

// A long chain of disabled records that each need the next: every one is
// scheduled for enabling, and the walk ends.
TEST(RequireDependencies, LongChain) {
  // Long enough that the walk visits hundreds of records; with the last record linking back to R0,
  // the walk must still end despite the cycle.
  const int length = 400;
  Repository repository;
  std::vector<std::string> lines = {"X dep=R0"};
  for (int i = 0; i < length; ++i) {
    std::string line = "R" + std::to_string(i) + " off";
    // The last one loops back to the first.
    line += " dep=R" + std::to_string((i + 1) % length);
    lines.push_back(line);
  }
  addRecords(repository, lines);
  requireDependencies(repository, repository.packages[0], 1);
  // Index 0 is X, so R0 to R399 sit at indices 1 to 400, and each must end scheduled for enabling.
  for (int i = 1; i <= length; ++i) {
    EXPECT_EQ(kActionEnable, repository.packages[i]->action) << i;
  }
}

}  // namespace
