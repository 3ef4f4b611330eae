#include "policy/scheduled_actions.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "policy/policy_fixtures.h"
#include "repo/repository.h"
#include "staging/manifest.h"
#include "support/device_root.h"

namespace {

// ---------------------------------------------------------------------------
// Planning: records in, actions decided, nothing staged. No device root.

struct PlanCase {
  const char* title;
  std::vector<std::string> records;
  uint32_t level;
  std::string plan;  // in the order it is carried out, as describePlan
  std::vector<std::string> messages;
};

// Failures name the scenario rather than dump its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.title; }

// One case per row, laid out as a table.
// clang-format off
const PlanCase kPlanCases[] = {
    {"empty repository", {}, 1, "", {}},
    {"nothing requested", {"A", "B off"}, 1, "", {}},

    // The guard.
    {"disabling the only package is refused", {"A do=disable"}, 1, "",
     {"ERROR: can not uninstall or disable all packages"}},
    {"the guard is silent at level 0", {"A do=disable"}, 0, "", {}},
    {"uninstalling everything is refused",
     {"A do=uninstall", "B off do=enable dep=Q"}, 1, "",
     {"ERROR: can not uninstall or disable all packages"}},
    {"nothing live at all", {"A off", "B off"}, 1, "",
     {"ERROR: can not uninstall or disable all packages"}},

    // Plain requests.
    {"disable", {"A do=disable", "K"}, 1, "A:disable", {}},
    {"enable", {"A off do=enable"}, 1, "A:enable", {}},
    {"enabling an enabled record is kept", {"A do=enable user"}, 1,
     "A:enable", {}},
    {"uninstall", {"A do=uninstall", "K"}, 1, "A:uninstall", {}},

    // A bundle's request reaches its members.
    {"bundle uninstalled with its members",
     {"B isbundle do=uninstall", "M1 bundle=B", "M2 off bundle=B do=enable",
      "K"},
     1, "M2:uninstall M1:uninstall B:uninstall", {}},
    {"bundle enabled: only disabled members are enabled",
     {"B isbundle off do=enable", "M1 off bundle=B", "M2 bundle=B"}, 1,
     "M1:enable B:enable", {}},
    {"bundle disabled: a member's uninstall stands",
     {"B isbundle do=disable", "M1 bundle=B do=uninstall", "M2 bundle=B",
      "K"},
     1, "M2:disable M1:uninstall B:disable", {}},
    {"request of a bundle that is not installed",
     {"M1 bundle=B do=disable", "K"}, 1, "M1:disable", {}},

    // What live records need.
    {"needed package is not uninstalled", {"X dep=Y", "Y do=uninstall"}, 1,
     "", {"WARNING: can not uninstall Y-1.0: X depends on it"}},
    {"needed disabled package is enabled", {"X dep=Y", "Y off"}, 1,
     "Y:enable", {}},
    {"a record being enabled brings its needs",
     {"X off do=enable dep=Y", "Y off", "K"}, 1, "Y:enable X:enable", {}},
    {"a needed member keeps its bundle",
     {"X dep=M1", "B isbundle do=disable", "M1 bundle=B", "K"}, 1, "",
     {"WARNING: can not disable M1-1.0: X depends on it",
      "WARNING: can not disable B-1.0: M1 depends on it"}},

    // Conflicts among live records.
    {"live record pushes out an active one it overrides",
     {"A off do=enable conf=K", "K", "L"}, 1, "K:disable A:enable", {}},
    {"record being enabled pushes out an active one overriding it",
     {"A off do=enable", "K conf=A", "L"}, 1, "K:disable A:enable", {}},
    {"of two being enabled, the overridden one loses",
     {"A off do=enable", "B off do=enable conf=A", "K"}, 1, "B:enable",
     {"WARNING: can not enable A: B-1.0 conflicts with it"}},
    {"two being enabled that override each other are both enabled",
     {"A off do=enable conf=B", "B off do=enable conf=A", "K"}, 1,
     "A:enable B:enable", {}},
    {"an enabled record being enabled is passed over as the other",
     {"K off do=enable conf=A", "A do=enable", "L"}, 1, "K:enable",
     {"WARNING: can not enable A: K-1.0 conflicts with it"}},
    {"of two active records overriding each other, the first stays",
     {"A conf=B", "B conf=A"}, 1, "B:disable", {}},
    {"a shared provided name: the higher order hint wins",
     {"A off do=enable prov=S:1", "B prov=S", "K"}, 1, "B:disable A:enable",
     {}},
    {"a record providing the other's name pushes it out",
     {"A off do=enable prov=B", "B", "K"}, 1, "B:disable A:enable", {}},

    // Dependency loss.
    {"dependent of an uninstalled record goes too",
     {"X off dep=Y", "Y do=uninstall", "K"}, 1, "Y:uninstall X:uninstall", {}},
    {"dependency nothing provides", {"X dep=Q", "K"}, 1, "X:uninstall", {}},
    {"loss spreads against the list order",
     {"A dep=B", "B dep=C", "C dep=Q", "K"}, 1,
     "C:uninstall B:uninstall A:uninstall", {}},
    {"dependent of a pushed-out record is disabled",
     {"X dep=Y", "Y", "Z off do=enable conf=Y"}, 1,
     "Y:disable X:disable Z:enable", {}},
    {"dormant loss spreads, removals in reverse order",
     {"A dep=B", "B dep=Y", "Y", "Z off do=enable conf=Y", "K"}, 1,
     "Y:disable B:disable A:disable Z:enable", {}},
    {"disabled dependent of a disabled provider stays as it is",
     {"X off dep=Y", "Y off", "K"}, 1, "", {}},
    {"missing beats dormant: a disabled record is uninstalled",
     {"X off dep=Q", "K"}, 1, "X:uninstall", {}},
    // R, asked to be enabled while enabled, serves A like any enabled
    // record until the loss of Y disables it; then A is disabled too,
    // whichever of the two the list names first.
    {"an enabled provider asked to be enabled keeps its dependents",
     {"A dep=R", "R do=enable", "K"}, 1, "R:enable", {}},
    {"loss through a provider asked to be enabled: dependent named first",
     {"A dep=R", "R do=enable dep=Y", "Y", "Z off do=enable conf=Y", "K"}, 1,
     "Y:disable R:disable A:disable Z:enable", {}},
    {"loss through a provider asked to be enabled: dependent named later",
     {"R do=enable dep=Y", "A dep=R", "Y", "Z off do=enable conf=Y", "K"}, 1,
     "Y:disable A:disable R:disable Z:enable", {}},

    // Bundle records follow their members.
    {"disabling a bundle keeps it installed",
     {"B isbundle do=disable", "M1 bundle=B", "M2 bundle=B", "K"}, 1,
     "M2:disable M1:disable B:disable", {}},
    {"enabled bundle whose members are all inactive is disabled",
     {"B isbundle user", "M1 bundle=B do=disable", "M2 off bundle=B", "K"}, 1,
     "M1:disable B:disable", {}},
    {"disabled bundle of inactive members stays",
     {"B isbundle off", "M1 off bundle=B", "K"}, 1, "", {}},
    {"disabled bundle is not enabled without a member",
     {"B isbundle off do=enable", "M1 bundle=B do=disable", "K"}, 1,
     "M1:disable", {}},
    {"bundle without members is uninstalled", {"B isbundle", "K"}, 1,
     "B:uninstall", {}},
    {"bundle whose members all go is uninstalled",
     {"B isbundle", "M1 bundle=B do=uninstall", "K"}, 1,
     "M1:uninstall B:uninstall", {}},
    {"a placeholder member does not count",
     {"B isbundle", "M1 placeholder bundle=B", "K"}, 1, "B:uninstall", {}},
    {"bundle with an active member stays",
     {"B isbundle", "M1 bundle=B", "M2 off bundle=B"}, 1, "", {}},
};
// clang-format on

// In these scenarios every record that planning leaves with an action is in
// the plan: a request kept outside it would never be carried out.
size_t recordsWithAnAction(const Repository& repository) {
  size_t count = 0;
  for (const InstalledPackage* p : repository.packages) {
    if (p->action != kActionNone) ++count;
  }
  return count;
}

class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, Decides) {
  const PlanCase& c = GetParam();
  SCOPED_TRACE(c.title);
  Repository repository;
  addRecords(repository, c.records);
  const size_t records = repository.packages.size();
  testing::internal::CaptureStdout();
  const ScheduledPlan plan = planScheduledActions(repository, c.level);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.plan, describePlan(plan));
  EXPECT_EQ(c.plan.empty(), plan.empty());
  EXPECT_EQ(plan.removals.size() + plan.toEnable.size(),
            recordsWithAnAction(repository));
  EXPECT_EQ(c.messages, repository.console.messages);
  if (c.messages.empty()) {
    EXPECT_EQ("", out);
  }
  EXPECT_EQ(records, repository.packages.size()) << "planning took records";
}

INSTANTIATE_TEST_SUITE_P(Table, PlanTest, testing::ValuesIn(kPlanCases));

// A few hundred records, each needing the next and the last needing nothing
// installed: every one is to be uninstalled, one restart of the
// dependency-loss walk after another. The planning must simply come to an
// end.
TEST(PlanScheduledActions, HundredsOfRecords) {
  const int length = 300;
  std::vector<std::string> records;
  for (int i = 0; i < length; ++i) {
    records.push_back("R" + std::to_string(i) + " dep=R" +
                      std::to_string(i + 1));
  }
  records.push_back("K");
  Repository repository;
  addRecords(repository, records);
  const ScheduledPlan plan = planScheduledActions(repository, 1);
  ASSERT_EQ(static_cast<size_t>(length), plan.removals.size());
  EXPECT_TRUE(plan.toEnable.empty());
  for (const InstalledPackage* p : plan.removals) {
    EXPECT_EQ(kActionUninstall, p->action) << p->name;
  }
  EXPECT_EQ("R0", plan.removals.back()->name);
}

// Records whose needs loop back on themselves: the planning ends and keeps
// them all.
TEST(PlanScheduledActions, DependencyCycles) {
  Repository repository;
  addRecords(repository,
             {"X dep=Y", "Y off do=uninstall dep=Z", "Z off do=disable dep=Y",
              "A off do=enable bundle=B", "B off isbundle bundle=A"});
  testing::internal::CaptureStdout();
  const ScheduledPlan plan = planScheduledActions(repository, 1);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(plan.removals.empty());
  EXPECT_EQ("X Y:off:enable Z:off:enable A:off:enable B:off:enable",
            describeStates(repository));
}

// ---------------------------------------------------------------------------
// Staging the plan: state files and removals in the Manifest.

// Every scenario stages files under "/flash" and "/ram", so it runs inside a
// throwaway device root shared by the tests of this fixture.
class ScheduledActionsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { root_ = new DeviceRoot(); }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  void SetUp() override {
    if (!root_->ok()) GTEST_SKIP() << "no device root: " << root_->error();
  }

  // The repository directories of the records as they would be on flash: the
  // state files that match each record's state.
  static void prepareDirectories(const std::vector<std::string>& lines) {
    ASSERT_TRUE(root_->remove("/flash/var/pdb") ||
                !root_->exists("/flash/var/pdb"));
    for (const std::string& line : lines) {
      if (line == "-") continue;
      std::unique_ptr<InstalledPackage> p(makeRecord(line));
      const std::string dir = repositoryDir(p->name);
      ASSERT_TRUE(root_->writeFile(dir + "version", "1\n"));
      const char* word = p->userChoice ? "user\n" : "auto\n";
      if (p->disabled) {
        ASSERT_TRUE(root_->writeFile(dir + "disabled", word));
      } else if (p->userChoice) {
        ASSERT_TRUE(root_->writeFile(dir + "enabled", word));
      }
    }
  }

  static DeviceRoot* root_;
};

DeviceRoot* ScheduledActionsTest::root_ = nullptr;

const char kPdb[] = "/flash/var/pdb/";

std::string rm(const std::string& relative) {
  return "rm " + (kPdb + relative);
}
std::string put(const std::string& relative, const std::string& word) {
  return "put " + (kPdb + relative) + " " + word;
}

struct StageCase {
  const char* title;
  std::vector<std::string> records;
  uint32_t level;
  bool result;
  std::string states;  // the records left, with their state, afterwards
  std::vector<std::string> messages;
  std::vector<std::string> manifest;
};

// Failures name the scenario rather than dump its bytes.
void PrintTo(const StageCase& c, std::ostream* os) { *os << c.title; }

// One case per row, laid out as a table.
// clang-format off
const std::vector<StageCase>& stageCases() {
  static const std::vector<StageCase> cases = {
      {"nothing requested", {"A", "B off"}, 1, false, "A B:off", {}, {}},
      {"a refused plan stages nothing", {"A do=disable"}, 1, false, "A",
       {"ERROR: can not uninstall or disable all packages"}, {}},

      // Each kind of change and its state files.
      {"disable, automatic", {"A do=disable", "K"}, 1, true, "A:off K",
       {"disabled A-1.0"}, {put("A/disabled", "auto")}},
      {"disable, user's choice", {"A user do=disable", "K"}, 1, true, "A:off K",
       {"disabled A-1.0"}, {put("A/disabled", "user"), rm("A/enabled")}},
      {"enable, automatic", {"A off do=enable"}, 1, true, "A",
       {"enabled A-1.0"}, {rm("A/disabled")}},
      {"enable, user's choice", {"A off user do=enable"}, 1, true, "A",
       {"enabled A-1.0"}, {rm("A/disabled"), put("A/enabled", "user")}},
      {"enabling an enabled record rewrites its state",
       {"A do=enable user"}, 1, true, "A", {"enabled A-1.0"},
       {put("A/enabled", "user")}},
      {"uninstall is silent at level 1", {"A do=uninstall", "K"}, 1, true, "K",
       {}, {rm("A/")}},
      {"uninstall at level 2", {"A do=uninstall", "K"}, 2, true, "K",
       {"uninstalled A-1.0"}, {rm("A/")}},

      // Several changes: the removals from the end of the list, then the
      // enables; the records left keep their order.
      {"removals in reverse order, then the enables",
       {"A dep=B", "B dep=Y", "Y", "Z off do=enable conf=Y", "K"}, 1, true,
       "A:off B:off Y:off Z K",
       {"disabled Y-1.0", "disabled B-1.0", "disabled A-1.0", "enabled Z-1.0"},
       {put("A/disabled", "auto"), put("B/disabled", "auto"),
        put("Y/disabled", "auto"), rm("Z/disabled")}},
      {"an uninstalled record between others leaves the list",
       {"B isbundle do=disable", "M1 bundle=B do=uninstall", "M2 bundle=B",
        "K"},
       1, true, "B:off M2:off K", {"disabled M2-1.0", "disabled B-1.0"},
       {put("B/disabled", "auto"), rm("M1/"), put("M2/disabled", "auto")}},
      {"every record of a bundle uninstalled",
       {"B isbundle do=uninstall", "M1 bundle=B", "M2 off bundle=B do=enable",
        "K"},
       1, true, "K", {}, {rm("B/"), rm("M1/"), rm("M2/")}},
  };
  return cases;
}
// clang-format on

// One test per scenario: a failed assertion inside a device root marks the
// test as failed, and every later child would inherit that mark.
class StageTest : public ScheduledActionsTest,
                  public testing::WithParamInterface<StageCase> {};

TEST_P(StageTest, PlansAndStages) {
  const StageCase& c = GetParam();
  SCOPED_TRACE(c.title);
  prepareDirectories(c.records);
  auto scenario = [&c] {
    Repository repository;
    addRecords(repository, c.records);
    Manifest manifest;
    testing::internal::CaptureStdout();
    const bool result = applyScheduledActions(repository, manifest, c.level);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.result, result);
    EXPECT_EQ(c.states, describeStates(repository));
    EXPECT_EQ(c.messages, repository.console.messages);
    EXPECT_EQ(c.manifest, describeManifest(manifest));
    cancelManifest(manifest);
  };
  EXPECT_TRUE(root_->runInside(scenario));
}

INSTANTIATE_TEST_SUITE_P(Table, StageTest, testing::ValuesIn(stageCases()));

// What each report level shows on the console: status lines and messages.
TEST_F(ScheduledActionsTest, ReportLevels) {
  const std::vector<std::string> records = {
      "U do=uninstall",  "D do=disable",           "E off do=enable",
      "W off do=enable", "V off do=enable conf=W", "K"};
  struct Row {
    uint32_t level;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {0, {}, {"uninstall", "disabl", "enabl", "WARNING"}, {}},
      {1,
       {"disabling D-1.0...", "enabling E-1.0...", "enabling V-1.0..."},
       {"uninstall"},
       {"WARNING: can not enable W: V-1.0 conflicts with it", "disabled D-1.0",
        "enabled V-1.0", "enabled E-1.0"}},
      {2,
       {"uninstalling U-1.0...", "disabling D-1.0...", "enabling E-1.0..."},
       {},
       {"WARNING: can not enable W: V-1.0 conflicts with it", "disabled D-1.0",
        "uninstalled U-1.0", "enabled V-1.0", "enabled E-1.0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    prepareDirectories(records);
    auto scenario = [&] {
      Repository repository;
      addRecords(repository, records);
      Manifest manifest;
      testing::internal::CaptureStdout();
      EXPECT_TRUE(applyScheduledActions(repository, manifest, row.level));
      const std::string out = testing::internal::GetCapturedStdout();
      for (const std::string& text : row.shown) {
        EXPECT_NE(std::string::npos, out.find(text)) << text << " in " << out;
      }
      for (const std::string& text : row.hidden) {
        EXPECT_EQ(std::string::npos, out.find(text)) << text << " in " << out;
      }
      if (row.level == 0) {
        EXPECT_EQ("", out);
      }
      EXPECT_EQ(row.messages, repository.console.messages);
      // Status lines are gone once the pass is over.
      EXPECT_EQ("", repository.console.statusLine);
      cancelManifest(manifest);
    };
    ASSERT_TRUE(root_->runInside(scenario));
  }
}

// The upgrade run calls the last step directly, with its own list and order.
TEST_F(ScheduledActionsTest, EnablePackagesTakesTheListAsGiven) {
  const std::vector<std::string> records = {"A off", "B off user", "C"};
  prepareDirectories(records);
  EXPECT_TRUE(root_->runInside([&] {
    Repository repository;
    addRecords(repository, records);
    Manifest manifest;
    testing::internal::CaptureStdout();
    enablePackages(repository, manifest,
                   {repository.packages[1], repository.packages[0]}, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("A B C", describeStates(repository));
    const std::vector<std::string> messages = {"enabled B-1.0",
                                               "enabled A-1.0"};
    EXPECT_EQ(messages, repository.console.messages);
    const std::vector<std::string> entries = {
        rm("A/disabled"), rm("B/disabled"), put("B/enabled", "user")};
    EXPECT_EQ(entries, describeManifest(manifest));
    cancelManifest(manifest);
  }));
}

}  // namespace
