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

// Every scenario stages files under "/flash" and "/ram", so it runs inside a
// throwaway device root shared by the tests of this file.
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

std::string rm(const std::string& relative) { return "rm " + (kPdb + relative); }
std::string put(const std::string& relative, const std::string& word) {
  return "put " + (kPdb + relative) + " " + word;
}

struct PassCase {
  const char* title;
  std::vector<std::string> records;
  uint32_t level;
  bool result;
  std::string states;  // the records left, with their state, afterwards
  std::vector<std::string> messages;
  std::vector<std::string> manifest;
};

// Failures name the scenario rather than dump its bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.title; }

const std::vector<PassCase>& passCases() {
  static const std::vector<PassCase> cases = {
      {"empty repository", {}, 1, false, "", {}, {}},
      {"nothing requested", {"A", "B off"}, 1, false, "A B:off", {}, {}},

      // The guard.
      {"disabling the only package is refused", {"A do=disable"}, 1, false, "A",
       {"ERROR: can not uninstall or disable all packages"}, {}},
      {"the guard is silent at level 0", {"A do=disable"}, 0, false, "A", {}, {}},
      {"uninstalling everything is refused",
       {"A do=uninstall", "B off do=enable dep=Q"}, 1, false, "A B:off",
       {"ERROR: can not uninstall or disable all packages"}, {}},
      {"nothing live at all", {"A off", "B off"}, 1, false, "A:off B:off",
       {"ERROR: can not uninstall or disable all packages"}, {}},

      // Plain requests and the state files.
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

      // Step 1: a bundle's request reaches its members.
      {"bundle uninstalled with its members",
       {"B isbundle do=uninstall", "M1 bundle=B", "M2 off bundle=B do=enable",
        "K"},
       1, true, "K", {}, {rm("B/"), rm("M1/"), rm("M2/")}},
      {"bundle enabled: only disabled members are enabled",
       {"B isbundle off do=enable", "M1 off bundle=B", "M2 bundle=B"}, 1, true,
       "B M1 M2", {"enabled M1-1.0", "enabled B-1.0"},
       {rm("B/disabled"), rm("M1/disabled")}},
      {"bundle disabled: a member's uninstall stands",
       {"B isbundle do=disable", "M1 bundle=B do=uninstall", "M2 bundle=B",
        "K"},
       1, true, "B:off M2:off K", {"disabled M2-1.0", "disabled B-1.0"},
       {put("B/disabled", "auto"), rm("M1/"), put("M2/disabled", "auto")}},
      {"request of a bundle that is not installed",
       {"M1 bundle=B do=disable", "K"}, 1, true, "M1:off K",
       {"disabled M1-1.0"}, {put("M1/disabled", "auto")}},

      // Step 2: what live records need.
      {"needed package is not uninstalled", {"X dep=Y", "Y do=uninstall"}, 1,
       false, "X Y", {"WARNING: can not uninstall Y-1.0: X depends on it"}, {}},
      {"needed disabled package is enabled", {"X dep=Y", "Y off"}, 1, true,
       "X Y", {"enabled Y-1.0"}, {rm("Y/disabled")}},
      {"a record being enabled brings its needs",
       {"X off do=enable dep=Y", "Y off", "K"}, 1, true, "X Y K",
       {"enabled Y-1.0", "enabled X-1.0"}, {rm("X/disabled"), rm("Y/disabled")}},
      {"a needed member keeps its bundle",
       {"X dep=M1", "B isbundle do=disable", "M1 bundle=B", "K"}, 1, false,
       "X B M1 K",
       {"WARNING: can not disable M1-1.0: X depends on it",
        "WARNING: can not disable B-1.0: M1 depends on it"},
       {}},

      // Step 3: conflicts among live records.
      {"live record pushes out an active one it overrides",
       {"A off do=enable conf=K", "K", "L"}, 1, true, "A K:off L",
       {"disabled K-1.0", "enabled A-1.0"},
       {rm("A/disabled"), put("K/disabled", "auto")}},
      {"record being enabled pushes out an active one overriding it",
       {"A off do=enable", "K conf=A", "L"}, 1, true, "A K:off L",
       {"disabled K-1.0", "enabled A-1.0"},
       {rm("A/disabled"), put("K/disabled", "auto")}},
      {"of two being enabled, the overridden one loses",
       {"A off do=enable", "B off do=enable conf=A", "K"}, 1, true,
       "A:off B K",
       {"WARNING: can not enable A: B-1.0 conflicts with it", "enabled B-1.0"},
       {rm("B/disabled")}},
      {"two being enabled that override each other are both enabled",
       {"A off do=enable conf=B", "B off do=enable conf=A", "K"}, 1, true,
       "A B K", {"enabled A-1.0", "enabled B-1.0"},
       {rm("A/disabled"), rm("B/disabled")}},
      {"an enabled record being enabled is passed over as the other",
       {"K off do=enable conf=A", "A do=enable", "L"}, 1, true, "K A L",
       {"WARNING: can not enable A: K-1.0 conflicts with it", "enabled K-1.0"},
       {rm("K/disabled")}},
      {"of two active records overriding each other, the first stays",
       {"A conf=B", "B conf=A"}, 1, true, "A B:off", {"disabled B-1.0"},
       {put("B/disabled", "auto")}},
      {"a shared provided name: the higher order hint wins",
       {"A off do=enable prov=S:1", "B prov=S", "K"}, 1, true, "A B:off K",
       {"disabled B-1.0", "enabled A-1.0"},
       {rm("A/disabled"), put("B/disabled", "auto")}},
      {"a record providing the other's name pushes it out",
       {"A off do=enable prov=B", "B", "K"}, 1, true, "A B:off K",
       {"disabled B-1.0", "enabled A-1.0"},
       {rm("A/disabled"), put("B/disabled", "auto")}},

      // Step 4: dependency loss.
      {"dependent of an uninstalled record goes too",
       {"X off dep=Y", "Y do=uninstall", "K"}, 1, true, "K", {},
       {rm("X/"), rm("Y/")}},
      {"dependency nothing provides", {"X dep=Q", "K"}, 1, true, "K", {},
       {rm("X/")}},
      {"loss spreads against the list order",
       {"A dep=B", "B dep=C", "C dep=Q", "K"}, 1, true, "K", {},
       {rm("A/"), rm("B/"), rm("C/")}},
      {"dependent of a pushed-out record is disabled",
       {"X dep=Y", "Y", "Z off do=enable conf=Y"}, 1, true, "X:off Y:off Z",
       {"disabled Y-1.0", "disabled X-1.0", "enabled Z-1.0"},
       {put("X/disabled", "auto"), put("Y/disabled", "auto"),
        rm("Z/disabled")}},
      {"dormant loss spreads, removals in reverse order",
       {"A dep=B", "B dep=Y", "Y", "Z off do=enable conf=Y", "K"}, 1, true,
       "A:off B:off Y:off Z K",
       {"disabled Y-1.0", "disabled B-1.0", "disabled A-1.0", "enabled Z-1.0"},
       {put("A/disabled", "auto"), put("B/disabled", "auto"),
        put("Y/disabled", "auto"), rm("Z/disabled")}},
      {"disabled dependent of a disabled provider stays as it is",
       {"X off dep=Y", "Y off", "K"}, 1, false, "X:off Y:off K", {}, {}},
      {"missing beats dormant: a disabled record is uninstalled",
       {"X off dep=Q", "K"}, 1, true, "K", {}, {rm("X/")}},
      // R, asked to be enabled while enabled, serves A like any enabled
      // record until the loss of Y disables it; then A is disabled too,
      // whichever of the two the list names first.
      {"an enabled provider asked to be enabled keeps its dependents",
       {"A dep=R", "R do=enable", "K"}, 1, true, "A R K", {"enabled R-1.0"},
       {}},
      {"loss through a provider asked to be enabled: dependent named first",
       {"A dep=R", "R do=enable dep=Y", "Y", "Z off do=enable conf=Y", "K"}, 1,
       true, "A:off R:off Y:off Z K",
       {"disabled Y-1.0", "disabled R-1.0", "disabled A-1.0", "enabled Z-1.0"},
       {put("A/disabled", "auto"), put("R/disabled", "auto"),
        put("Y/disabled", "auto"), rm("Z/disabled")}},
      {"loss through a provider asked to be enabled: dependent named later",
       {"R do=enable dep=Y", "A dep=R", "Y", "Z off do=enable conf=Y", "K"}, 1,
       true, "R:off A:off Y:off Z K",
       {"disabled Y-1.0", "disabled A-1.0", "disabled R-1.0", "enabled Z-1.0"},
       {put("A/disabled", "auto"), put("R/disabled", "auto"),
        put("Y/disabled", "auto"), rm("Z/disabled")}},

      // Step 5: bundle records follow their members.
      {"disabling a bundle keeps it installed",
       {"B isbundle do=disable", "M1 bundle=B", "M2 bundle=B", "K"}, 1, true,
       "B:off M1:off M2:off K",
       {"disabled M2-1.0", "disabled M1-1.0", "disabled B-1.0"},
       {put("B/disabled", "auto"), put("M1/disabled", "auto"),
        put("M2/disabled", "auto")}},
      {"enabled bundle whose members are all inactive is disabled",
       {"B isbundle user", "M1 bundle=B do=disable", "M2 off bundle=B", "K"},
       1, true, "B:off M1:off M2:off K", {"disabled M1-1.0", "disabled B-1.0"},
       {put("B/disabled", "user"), rm("B/enabled"),
        put("M1/disabled", "auto")}},
      {"disabled bundle of inactive members stays",
       {"B isbundle off", "M1 off bundle=B", "K"}, 1, false,
       "B:off M1:off K", {}, {}},
      {"disabled bundle is not enabled without a member",
       {"B isbundle off do=enable", "M1 bundle=B do=disable", "K"}, 1, true,
       "B:off M1:off K", {"disabled M1-1.0"}, {put("M1/disabled", "auto")}},
      {"bundle without members is uninstalled", {"B isbundle", "K"}, 1, true,
       "K", {}, {rm("B/")}},
      {"bundle whose members all go is uninstalled",
       {"B isbundle", "M1 bundle=B do=uninstall", "K"}, 1, true, "K", {},
       {rm("B/"), rm("M1/")}},
      {"a placeholder member does not count",
       {"B isbundle", "M1 placeholder bundle=B", "K"}, 1, true,
       "M1 K", {}, {rm("B/")}},
      {"bundle with an active member stays",
       {"B isbundle", "M1 bundle=B", "M2 off bundle=B"}, 1, false,
       "B M1 M2:off", {}, {}},
  };
  return cases;
}

// One test per scenario: a failed assertion inside a device root marks the
// test as failed, and every later child would inherit that mark.
class PassTest : public ScheduledActionsTest,
                 public testing::WithParamInterface<PassCase> {};

TEST_P(PassTest, Plan) {
  const PassCase& c = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Table, PassTest, testing::ValuesIn(passCases()));

// What each report level shows on the console: status lines and messages.
TEST_F(ScheduledActionsTest, ReportLevels) {
  const std::vector<std::string> records = {
      "U do=uninstall", "D do=disable", "E off do=enable", "W off do=enable",
      "V off do=enable conf=W", "K"};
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
       {"WARNING: can not enable W: V-1.0 conflicts with it",
        "disabled D-1.0", "enabled V-1.0", "enabled E-1.0"}},
      {2,
       {"uninstalling U-1.0...", "disabling D-1.0...", "enabling E-1.0..."},
       {},
       {"WARNING: can not enable W: V-1.0 conflicts with it",
        "disabled D-1.0", "uninstalled U-1.0", "enabled V-1.0",
        "enabled E-1.0"}},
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
    const std::vector<std::string> messages = {"enabled B-1.0", "enabled A-1.0"};
    EXPECT_EQ(messages, repository.console.messages);
    const std::vector<std::string> entries = {
        rm("A/disabled"), rm("B/disabled"), put("B/enabled", "user")};
    EXPECT_EQ(entries, describeManifest(manifest));
    cancelManifest(manifest);
  }));
}

// A few hundred records, each needing the next and the last needing nothing
// installed: every one is uninstalled, one restart of the dependency-loss walk
// after another. The pass must simply come to an end.
TEST_F(ScheduledActionsTest, HundredsOfRecords) {
  const int length = 300;
  std::vector<std::string> records;
  for (int i = 0; i < length; ++i) {
    records.push_back("R" + std::to_string(i) + " dep=R" + std::to_string(i + 1));
  }
  records.push_back("K");
  EXPECT_TRUE(root_->runInside([&] {
    Repository repository;
    addRecords(repository, records);
    Manifest manifest;
    EXPECT_TRUE(applyScheduledActions(repository, manifest, 1));
    EXPECT_EQ("K", describeStates(repository));
    EXPECT_TRUE(manifest.empty()) << "no directories were prepared";
  }));
}

// Records whose needs loop back on themselves: the pass ends and keeps them.
TEST_F(ScheduledActionsTest, DependencyCycles) {
  const std::vector<std::string> records = {
      "X dep=Y", "Y off do=uninstall dep=Z", "Z off do=disable dep=Y",
      "A off do=enable bundle=B", "B off isbundle bundle=A"};
  prepareDirectories(records);
  EXPECT_TRUE(root_->runInside([&] {
    Repository repository;
    addRecords(repository, records);
    Manifest manifest;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(applyScheduledActions(repository, manifest, 1));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("X Y Z A B", describeStates(repository));
    cancelManifest(manifest);
  }));
}

}  // namespace
