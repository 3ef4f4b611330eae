// The order of a commit's steps, and the property the order exists for: the
// steps can be carried out again from any point at which a power cut
// stopped them, and the result is the same as carrying them out once.
#include "staging/commit_plan.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "staging/commit_step.h"
#include "staging/staging_dirs.h"
#include "support/device_root.h"
#include "support/test_support.h"

namespace {

// Steps as "K path[ argument]" with the scratch prefix taken off.
std::vector<std::string> describe(const CommitSteps& steps,
                                  const std::string& base) {
  std::vector<std::string> lines;
  auto strip = [&base](const std::string& path) {
    return path.compare(0, base.size(), base) == 0 ? path.substr(base.size())
                                                   : path;
  };
  for (const CommitStep& step : steps) {
    std::string line(1, static_cast<char>(step.kind));
    line += " " + strip(step.path);
    if (!step.argument.empty()) line += " " + strip(step.argument);
    lines.push_back(line);
  }
  return lines;
}

struct PlanCase {
  const char* name;
  std::vector<std::string> files;  // made before planning (dir/ for a dir)
  std::vector<std::pair<std::string, std::string>> entries;  // path, "U" /
                                                             // "M src" / "L t"
  std::vector<std::string> copies;
  std::vector<std::string> expected;
};

TEST(CommitPlanTest, NewContentGoesInBeforeOldContentGoes) {
  const PlanCase cases[] = {
      {"links, moves, then removals",
       {"old", "s/n"},
       {{"/old", "U"}, {"/new", "M /s/n"}, {"/link", "L target"}},
       {},
       {"L /link target", "M /new /s/n", "R /old"}},
      {"a file where a new directory goes is removed first",
       {"p", "s/n"},
       {{"/p", "U"}, {"/p/f", "M /s/n"}},
       {},
       {"F /p", "M /p/f /s/n"}},
      {"a file in a directory that a new file replaces is removed first",
       {"d/f", "s/n"},
       {{"/d/f", "U"}, {"/d", "M /s/n"}},
       {},
       {"R /d/f", "M /d /s/n"}},
      {"a directory that receives files loses only its other plain entries",
       {"d/a", "d/b", "d/.hidden", "d/sub/", "s/n"},
       {{"/d", "U"}, {"/d/a", "M /s/n"}},
       {},
       {"F /d/b", "F /d/sub", "M /d/a /s/n"}},
      {"a directory removed whole", {"d/a"}, {{"/d", "U"}}, {}, {"R /d"}},
      {"a repository directory, named with its slash, that receives files",
       {"pdb/x/version", "pdb/x/stale", "s/n"},
       {{"/pdb/x/", "U"}, {"/pdb/x/version", "M /s/n"}},
       {},
       {"F /pdb/x/stale", "M /pdb/x/version /s/n"}},
      {"no room side by side: removals and links before every move",
       {"old", "s/n"},
       {{"/old", "U"}, {"/new", "M /s/n"}, {"/link", "L target"}},
       {"/new"},
       {"R /old", "L /link target", "C /new /s/n"}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const std::string base = scratch.path();
    for (const std::string& file : c.files) {
      if (file.back() == '/') {
        ASSERT_TRUE(writeFile(base + "/" + file + ".keep", ""));
      } else {
        ASSERT_TRUE(writeFile(base + "/" + file, "x"));
      }
    }
    Manifest manifest;
    for (const auto& entry : c.entries) {
      const std::string path = base + entry.first;
      const std::string& what = entry.second;
      if (what == "U") {
        manifest.setEntry(path, ManifestOp::Remove, "");
      } else if (what[0] == 'M') {
        manifest.setEntry(path, ManifestOp::Move, base + what.substr(2));
      } else {
        manifest.addLink(path, what.substr(2));
      }
    }
    std::set<std::string> copies;
    for (const std::string& path : c.copies) copies.insert(base + path);
    std::vector<std::string> expected = c.expected;
    // The scratch prefix is taken off link targets too, which it is not part
    // of; none of the cases' targets begin with it.
    EXPECT_EQ(expected, describe(planCommit(manifest, copies), base));
  }
}

// A tree with every kind of change a commit makes: a file replaced, one
// removed, a file turned into a directory, a directory removed whole and one
// that receives new files, a link.
void layTree(const std::string& base) {
  writeFile(base + "/bin/tool", "tool 1.0");
  writeFile(base + "/bin/gone", "gone");
  writeFile(base + "/lib/p", "file that becomes a directory");
  writeFile(base + "/pdb/old/version", "1");
  writeFile(base + "/pdb/old/files", "bin/gone");
  writeFile(base + "/pdb/kept/version", "1");
  writeFile(base + "/pdb/kept/stale", "x");
  writeFile(base + "/stage/t1", "tool 2.0");
  writeFile(base + "/stage/t2", "new in p");
  writeFile(base + "/stage/t4", "2");
  writeFile(base + "/stage/t5", "brand new");
}

void fillManifest(Manifest& manifest, const std::string& base) {
  manifest.addMove(base + "/bin/tool", base + "/stage/t1");
  manifest.setEntry(base + "/bin/gone", ManifestOp::Remove, "");
  manifest.setEntry(base + "/lib/p", ManifestOp::Remove, "");
  manifest.addMove(base + "/lib/p/f", base + "/stage/t2");
  manifest.setEntry(base + "/pdb/old", ManifestOp::Remove, "");
  // Named with its slash, as the repository writer names it.
  manifest.setEntry(base + "/pdb/kept/", ManifestOp::Remove, "");
  manifest.addMove(base + "/pdb/kept/version", base + "/stage/t4");
  manifest.addMove(base + "/new/dir/file", base + "/stage/t5");
  manifest.addLink(base + "/pdb/kept/image", "/flash/bootimage");
}

// The tree laid under base, and the steps of its commit.
CommitSteps layAndPlan(const std::string& base) {
  layTree(base);
  Manifest manifest;
  fillManifest(manifest, base);
  return planCommit(manifest, {});
}

TEST(CommitPlanTest, CarryingOutAgainFromAnyPointGivesTheSameResult) {
  ScratchDir reference;
  const CommitSteps steps = layAndPlan(reference.path());
  StagingDirs dirs;
  EXPECT_TRUE(carryOutSteps(steps, CarryOut::kFirstTime, false, dirs).empty());
  const TreeSnapshot once = TreeSnapshot::take(reference.path());
  EXPECT_EQ("tool 2.0", readFile(reference.at("bin/tool")));
  EXPECT_EQ("new in p", readFile(reference.at("lib/p/f")));
  EXPECT_FALSE(fileExists(reference.at("pdb/old")));
  EXPECT_FALSE(fileExists(reference.at("pdb/kept/stale")));

  // Cut after every step in turn, then carried out again whole, twice (a
  // cut during the recovery itself).
  for (size_t done = 0; done <= steps.size(); ++done) {
    SCOPED_TRACE(done);
    ScratchDir scratch;
    const CommitSteps planned = layAndPlan(scratch.path());
    StagingDirs stagingDirs;
    carryOutSteps(CommitSteps(planned.begin(), planned.begin() + done),
                  CarryOut::kFirstTime, false, stagingDirs);
    for (int round = 0; round < 2; ++round) {
      carryOutSteps(planned, CarryOut::kAgain, false, stagingDirs);
      EXPECT_EQ("", once.diff(TreeSnapshot::take(scratch.path()))) << round;
    }
  }
}

}  // namespace
