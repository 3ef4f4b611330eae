// The power-cut sweep: each flow that changes the flash is frozen before
// each of its file-changing system calls in turn, on ext4 and on xfs, and
// the flash is taken as a power cut leaves it (what the kernel has not
// written is lost), as it is after one forced journal commit, or as a killed
// process leaves it. Each state then boots: "/ram" and "/rw" emptied, the
// next plain start-up run. After it every package must be wholly old or
// wholly new, files and repository entry alike, with nothing staged left,
// the free space of one reference and a clean file system
// (power_cut_judge.h).
//
// Every (flow, file system, model) is one test, cut at every point; the
// recovery cases take a spread unless ROBUSTNESS_FULL=1 (scripts/robustness)
// asks for all. Needs root: loop devices, mounts, ptrace.
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/package_fixtures.h"
#include "e2e/power_cut_sweep.h"
#include "e2e/robustness_fixture.h"
#include "support/host_command.h"

namespace {

enum class Flow {
  kUpgrade,    // start-up: two packages upgraded, one new
  kSafe,       // the "--safe" run of the same upgrade
  kCommit,     // the "--commit" run after a whole "--safe" run
  kStdin,      // "installer -" replacing an installed package
  kCleanup,    // "--cleanup" uninstalling two old packages
  kScheduled,  // a start-up that only carries out scheduled requests
  kRecovery,   // the start-up after a cut commit, cut in turn
};

const char* flowName(Flow flow) {
  switch (flow) {
    case Flow::kUpgrade:
      return "Upgrade";
    case Flow::kSafe:
      return "Safe";
    case Flow::kCommit:
      return "Commit";
    case Flow::kStdin:
      return "Stdin";
    case Flow::kCleanup:
      return "Cleanup";
    case Flow::kScheduled:
      return "Scheduled";
    case Flow::kRecovery:
      return "Recovery";
  }
  return "?";
}

struct Case {
  Flow flow;
  FlashFs fs;
  PowerCutModel model;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << flowName(c.flow) << " on " << flashFsName(c.fs) << ", "
       << powerCutModelName(c.model);
}

// Every flow is cut at every one of its cut points, always: that takes a
// few minutes. The recovery cases cut each cut commit's start-up in turn,
// which multiplies: by default they take a spread (the upgrade's cuts
// looked at for a commit record, how many of those found are cut again,
// and cut points of each one's start-up), with ROBUSTNESS_FULL=1 all.
const size_t kUpgradeSpread = 40;
const size_t kCommitSpread = 8;
const size_t kRecoverySpread = 16;

const char kInputPath[] = "/tmp/power-cut-input.orp";

// What a flow installs first, what it finds in "/ram" and "/rw", the run
// made before the cut one (none when empty), the run that is cut, and the
// run that completes the flow for its "new" reference (none when empty).
struct FlowPlan {
  std::vector<std::string> installFirst;  // package bytes, "installer -"
  std::function<void()> lay;
  std::vector<std::string> before;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::string> after;
};

class PowerCutTest : public ::testing::TestWithParam<Case> {
 protected:
  static DeviceRoot::Options flashOptions() {
    DeviceRoot::Options options;
    options.flashBytes = 0;
    return options;
  }

  void SetUp() override {
    if (!isMachineRoot())
      GTEST_SKIP() << "the power-cut sweep needs root (loop devices, mounts)";
    const std::string missing = missingFlashTools(GetParam().fs);
    ASSERT_EQ("", missing) << "scripts/setup-deps installs these";
    ASSERT_NE("", findProgram("strace")) << "scripts/setup-deps installs it";
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_TRUE(store.ok()) << store.error();
    sweep.reset(new PowerCutSweep(root, store, GetParam().fs));
  }

  void TearDown() override { sweep.reset(); }

  // A package with the given files; each file holds its path and version.
  std::string package(const std::string& name, const std::string& version,
                      const std::vector<std::string>& files,
                      const std::vector<Dependency>& depends = {}) {
    std::vector<FixtureFile> made;
    for (const std::string& file : files)
      made.push_back({file, file + " of " + name + " " + version + "\n"});
    FixturePackage fixture = fixturePackage(name, version, made);
    fixture.package.depends = depends;
    return factory.build(fixture);
  }

  void download(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(root.writeFile("/rw/pckg/.download/" + name, bytes));
  }

  // Two packages upgraded (a file changed, one kept, one dropped, one added
  // in a new folder), one new package, one left alone.
  FlowPlan upgradePlan() {
    FlowPlan plan;
    plan.installFirst = {
        package("tool", "1.0", {"bin/tool", "lib/tool.so", "etc/tool.old"}),
        package("net", "1.0", {"bin/net", "lib/net.so", "etc/net.old"}),
        package("other", "2.0", {"bin/other"})};
    // The kept files are byte for byte the same in both versions.
    FixturePackage tool = fixturePackage(
        "tool", "1.1",
        {{"bin/tool", "bin/tool of tool 1.1\n" + std::string(3000, 't')},
         {"lib/tool.so", "lib/tool.so of tool 1.0\n"},
         {"share/tool/data", "share/tool/data of tool 1.1\n"}});
    FixturePackage net =
        fixturePackage("net", "1.1",
                       {{"bin/net", "bin/net of net 1.1\n"},
                        {"lib/net.so", "lib/net.so of net 1.0\n"},
                        {"share/net/rules", "share/net/rules of net 1.1\n"}});
    const std::string toolBytes = factory.build(tool);
    const std::string netBytes = factory.build(net);
    // The new package is kept whole as its image: the commit also moves the
    // downloaded file into the repository, from another file system.
    FixturePackage extra =
        fixturePackage("extra", "1.0", {{"bin/extra", "bin/extra of extra\n"}});
    extra.package.storedAsImage = true;
    const std::string extraBytes = factory.build(extra);
    plan.lay = [this, toolBytes, netBytes, extraBytes] {
      download("tool-1.1.orp", toolBytes);
      download("net-1.1.orp", netBytes);
      download("extra-1.0.orp", extraBytes);
    };
    return plan;
  }

  FlowPlan plan(Flow flow) {
    FlowPlan plan;
    switch (flow) {
      case Flow::kUpgrade:
      case Flow::kRecovery:
        return upgradePlan();
      case Flow::kSafe:
        plan = upgradePlan();
        plan.args = {"--safe"};
        plan.after = {"--commit"};
        return plan;
      case Flow::kCommit:
        plan = upgradePlan();
        plan.before = {"--safe"};
        plan.args = {"--commit"};
        return plan;
      case Flow::kStdin:
        plan.installFirst = {
            package("tool", "1.0", {"bin/tool", "lib/tool.so", "etc/tool.old"}),
            package("other", "2.0", {"bin/other"})};
        plan.input = package("tool", "1.1", {"bin/tool", "share/tool/data"});
        plan.args = {"-"};
        return plan;
      case Flow::kCleanup:
        plan.installFirst = {package("system", "3.22", {"bin/system"}),
                             package("keeper", "1.0", {"bin/keeper"},
                                     {dependency("system", "3.22")}),
                             package("old", "1.0", {"bin/old", "lib/old.so"}),
                             package("older", "1.0", {"bin/older"},
                                     {dependency("system", "3.0")})};
        plan.args = {"--cleanup"};
        return plan;
      case Flow::kScheduled:
        plan.installFirst = {package("gone", "1.0", {"bin/gone"}),
                             package("off", "1.0", {"bin/off"}),
                             package("on", "1.0", {"bin/on"})};
        plan.lay = [this] {
          ASSERT_TRUE(root.writeFile("/ram/pdb/gone/schedule", "uninstall\n"));
          ASSERT_TRUE(root.writeFile("/ram/pdb/off/schedule", "disable\n"));
          ASSERT_TRUE(root.writeFile("/ram/pdb/on/schedule", "enable\n"));
        };
        return plan;
    }
    return plan;
  }

  // "on" starts disabled, so that its request has something to do.
  void prepareScheduled() {
    ASSERT_TRUE(root.writeFile("/ram/pdb/on/schedule", "disable\n"));
    DeviceRoot::Result r = sweep->runInstaller({});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    ASSERT_TRUE(root.exists("/flash/var/pdb/on/disabled")) << r.out;
    sweep->emptyVolatile();
  }

  // Builds the starting flash and the flow's run, both references and the
  // run's cut points.
  void prepare(const FlowPlan& flow) {
    ASSERT_TRUE(sweep->makeEmptyFlash(sweep->image("base.img")));
    ASSERT_TRUE(sweep->mountFlash(sweep->image("base.img")));
    sweep->emptyVolatile();
    ASSERT_TRUE(root.makeDir("/flash/var/pdb"));
    for (const std::string& bytes : flow.installFirst) {
      DeviceRoot::Result r = sweep->runInstaller({"-"}, bytes);
      ASSERT_EQ(0, r.status) << r.out << r.err;
    }
    if (GetParam().flow == Flow::kScheduled) prepareScheduled();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(sweep->unmountFlash());
    std::string why;
    ASSERT_TRUE(
        copyImage(sweep->image("base.img"), sweep->image("old.img"), &why))
        << why;

    ASSERT_TRUE(sweep->mountFlash(sweep->image("base.img")));
    if (flow.lay) flow.lay();
    if (HasFatalFailure()) return;
    if (!flow.before.empty()) {
      DeviceRoot::Result r = sweep->runInstaller(flow.before);
      ASSERT_EQ(0, r.status) << r.out << r.err;
    }
    if (!flow.input.empty()) {
      ASSERT_TRUE(root.writeFile(kInputPath, flow.input));
    }
    ASSERT_TRUE(sweep->unmountFlash());
    ASSERT_TRUE(sweep->saveVolatile("volatile"));

    run.baseImage = sweep->image("base.img");
    run.volatileDir = "volatile";
    run.args = flow.args;
    run.inputPath = flow.input.empty() ? std::string() : kInputPath;

    // The new reference: the whole flow, cleanly, then a start-up.
    ASSERT_TRUE(copyImage(run.baseImage, sweep->image("new.img"), &why)) << why;
    ASSERT_TRUE(sweep->mountFlash(sweep->image("new.img")));
    ASSERT_TRUE(sweep->restoreVolatile(run.volatileDir));
    DeviceRoot::Result clean = sweep->runInstaller(flow.args, flow.input);
    ASSERT_EQ(0, clean.status) << clean.out << clean.err;
    if (!flow.after.empty()) {
      DeviceRoot::Result r = sweep->runInstaller(flow.after);
      ASSERT_EQ(0, r.status) << r.out << r.err;
    }
    ASSERT_TRUE(sweep->unmountFlash());
    ASSERT_TRUE(sweep->settle(sweep->image("new.img"), &fresh));
    ASSERT_TRUE(sweep->settle(sweep->image("old.img"), &old));
    ASSERT_NE("", old.tree.diff(fresh.tree, ignoredOnFlash()))
        << "the flow changes nothing";
    ASSERT_TRUE(old.checkerClean) << old.checkerReport;
    ASSERT_TRUE(fresh.checkerClean) << fresh.checkerReport;
    ASSERT_TRUE(sweep->countCalls(&run));
    ASSERT_FALSE(run.calls.empty());
  }

  // Judges one state image; a failure is recorded with where it was cut.
  void judge(const std::string& stateImage, const std::string& label) {
    SettledFlash settled;
    ASSERT_TRUE(sweep->settle(stateImage, &settled));
    const PowerCutVerdict verdict = judgePowerCut(settled, old, fresh);
    ++states;
    if (verdict.passed) return;
    ++failed;
    std::string kinds;
    for (const std::string& kind : verdict.kinds) {
      ++failures[kind];
      kinds += (kinds.empty() ? "" : ", ") + kind;
    }
    ADD_FAILURE() << caseName() << ", " << label << ": " << kinds << "\n"
                  << verdict.report << "start-up (status "
                  << settled.startUpStatus << "):\n"
                  << settled.startUpOutput;
  }

  std::string caseName() const {
    return std::string(flowName(GetParam().flow)) + " " +
           flashFsName(GetParam().fs) + " " +
           powerCutModelName(GetParam().model);
  }

  void sweepRun() {
    for (size_t point : sweepPoints(run.points(), run.points())) {
      std::string label;
      ASSERT_TRUE(sweep->freeze(run, point, GetParam().model,
                                sweep->image("state.img"), &label));
      judge(sweep->image("state.img"), label);
      if (HasFatalFailure()) return;
    }
  }

  bool hasCommitRecord(const std::string& image) {
    if (!sweep->mountFlash(image)) return false;
    const bool found = root.exists("/flash/.staging/COMMIT");
    sweep->unmountFlash();
    return found;
  }

  // Every cut of the upgrade that left a commit record: its start-up is
  // cut in turn, and the start-up after that judged.
  void sweepRecovery() {
    for (size_t point : sweepPoints(run.points(), kUpgradeSpread)) {
      std::string label;
      ASSERT_TRUE(sweep->freeze(run, point, PowerCutModel::kCut,
                                sweep->image("cut.img"), &label));
      if (!hasCommitRecord(sweep->image("cut.img"))) continue;
      ++commitStates;
      if (!fullSweep() && commitStates > kCommitSpread) continue;
      CutRun recovery;
      recovery.baseImage = sweep->image("cut.img");
      sweep->emptyVolatile();
      ASSERT_TRUE(sweep->saveVolatile("rebooted"));
      recovery.volatileDir = "rebooted";
      ASSERT_TRUE(sweep->countCalls(&recovery));
      for (size_t second : sweepPoints(recovery.points(), kRecoverySpread)) {
        std::string secondLabel;
        ASSERT_TRUE(sweep->freeze(recovery, second, PowerCutModel::kCut,
                                  sweep->image("state.img"), &secondLabel));
        judge(sweep->image("state.img"),
              "upgrade cut " + label + "; start-up cut " + secondLabel);
        if (HasFatalFailure()) return;
      }
    }
  }

  DeviceRoot root{flashOptions()};
  ImageStore store;
  PackageFactory factory;
  std::unique_ptr<PowerCutSweep> sweep;  // unmounts before root goes
  CutRun run;
  SettledFlash old;
  SettledFlash fresh;
  int states = 0;
  int failed = 0;
  size_t commitStates = 0;
  std::map<std::string, int> failures;
};

TEST_P(PowerCutTest, EveryStateBootsWhollyOldOrNew) {
  prepare(plan(GetParam().flow));
  if (HasFatalFailure()) return;
  if (GetParam().flow == Flow::kRecovery) {
    sweepRecovery();
  } else {
    sweepRun();
  }
  RecordProperty("cut_points", static_cast<int>(run.points()));
  RecordProperty("states", states);
  RecordProperty("failed", failed);
  std::string kinds;
  for (const auto& kind : failures) {
    RecordProperty(kind.first, kind.second);
    kinds += " " + kind.first + " " + std::to_string(kind.second);
  }
  if (GetParam().flow == Flow::kRecovery)
    RecordProperty("commit_states", static_cast<int>(commitStates));
  printf("[ power cut ] %s: %zu cut points, %d states judged, %d failed%s%s\n",
         caseName().c_str(), run.points(), states, failed,
         kinds.empty() ? "" : ":", kinds.c_str());
  if (GetParam().flow == Flow::kRecovery)
    printf("[ power cut ] %s: %zu cut states with a commit record\n",
           caseName().c_str(), commitStates);
  // Which calls the run makes on "/flash", and how often.
  std::map<std::string, int> byCall;
  for (const FlashCall& call : run.calls) ++byCall[call.name];
  std::string calls;
  for (const auto& call : byCall)
    calls += " " + call.first + " " + std::to_string(call.second);
  RecordProperty("calls", calls);
  printf("[ power cut ] %s: cut before%s\n", caseName().c_str(), calls.c_str());
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (Flow flow : {Flow::kUpgrade, Flow::kSafe, Flow::kCommit, Flow::kStdin,
                    Flow::kCleanup, Flow::kScheduled, Flow::kRecovery}) {
    for (FlashFs fs : {FlashFs::kExt4, FlashFs::kXfs}) {
      for (PowerCutModel model :
           {PowerCutModel::kCut, PowerCutModel::kCommitted,
            PowerCutModel::kKilled}) {
        // A cut recovery is cut in turn; the other models add nothing there.
        if (flow == Flow::kRecovery && model != PowerCutModel::kCut) continue;
        cases.push_back({flow, fs, model});
      }
    }
  }
  return cases;
}

std::string caseTestName(const ::testing::TestParamInfo<Case>& info) {
  std::string model = powerCutModelName(info.param.model);
  model[0] = static_cast<char>(toupper(model[0]));
  return std::string(flowName(info.param.flow)) + "_" +
         flashFsName(info.param.fs) + "_" + model;
}

INSTANTIATE_TEST_SUITE_P(PowerCut, PowerCutTest,
                         ::testing::ValuesIn(allCases()), caseTestName);

}  // namespace
