/*
 * Tests the record functions declared with Package: version and range matching, dependency and
 * override relations between two records, version comparison, lookups over a PackageList, the text
 * forms of records, and the Repository singleton. The helpers dep, pkg and placeholder build
 * values with open bounds, version 1.2 and build time 1000 unless told otherwise. Bundles are made
 * by pushing the addresses of local Packages into members, so a member must outlive the bundle
 * that points at it. LookupTest puts records into a Repository's package list, and each test reads
 * that list back through the free lookup functions.
 */
#include "repo/package.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "repo/repository.h"
#include "repo/version.h"

namespace {

const uint32_t v1_0 = makeVersion(1, 0, 'f', 0);
const uint32_t v1_1 = makeVersion(1, 1, 'f', 0);
const uint32_t v1_2 = makeVersion(1, 2, 'f', 0);
const uint32_t v1_3 = makeVersion(1, 3, 'f', 0);
const uint32_t v2_0 = makeVersion(2, 0, 'f', 0);

// A zero bound is open, as the Satisfies and ProvidesMatch cases show, so dep("x") accepts any
// version.
Dependency dep(const std::string& name, uint32_t minVersion = 0,
               uint32_t maxVersion = 0, int32_t order = 0) {
  Dependency d;
  d.name = name;
  d.minVersion = minVersion;
  d.maxVersion = maxVersion;
  d.order = order;
  return d;
}

Package pkg(const std::string& name, uint32_t version = v1_2,
            uint32_t buildTime = 1000) {
  Package p(name);
  p.version = version;
  p.buildTime = buildTime;
  return p;
}

// Both fields must be all ones; the Placeholder test shows that either one alone does not make a
// placeholder.
Package placeholder(const std::string& name) {
  return pkg(name, 0xFFFFFFFF, 0xFFFFFFFF);
}

// These are the values that the loader tests' describe lines print for a record no file has set,
// such as "v=0 t=0 action=0".
TEST(PackageRecordTest, ConstructorsStartEmpty) {
  const InstalledPackage p("foo");
  EXPECT_EQ("foo", p.name);
  EXPECT_EQ(0u, p.version);
  EXPECT_EQ(0u, p.buildTime);
  EXPECT_EQ(0u, p.flags);
  EXPECT_TRUE(p.architecture.empty());
  EXPECT_FALSE(p.storedAsImage);
  EXPECT_FALSE(p.isBundle);
  EXPECT_TRUE(p.bundle.name.empty());
  EXPECT_EQ(0u, p.bundle.minVersion);
  EXPECT_FALSE(p.disabled);
  EXPECT_FALSE(p.userChoice);
  EXPECT_EQ(kActionNone, p.action);

  const PackageFile f;
  EXPECT_TRUE(f.name.empty());
  EXPECT_TRUE(f.path.empty());
  EXPECT_TRUE(f.sourcePath.empty());
  EXPECT_EQ(0u, f.length);
  EXPECT_FALSE(f.unrecorded);
  EXPECT_EQ(0u, f.version);
}

// Copying duplicates depends by value but copies only the member pointers, so the copy shares the
// same member object and must not outlive it.
TEST(PackageRecordTest, CopyKeepsMemberPointers) {
  Package member = pkg("m");
  Package bundle = pkg("b");
  bundle.depends.push_back(dep("x", v1_0));
  bundle.members.push_back(&member);
  const Package copy = bundle;
  ASSERT_EQ(1u, copy.members.size());
  EXPECT_EQ(&member, copy.members.front());
  ASSERT_EQ(1u, copy.depends.size());
  EXPECT_EQ(v1_0, copy.depends[0].minVersion);
}

// Values outside the enum, 4 and -1, give the same empty word as kActionNone, so a caller gets ""
// rather than a failure.
TEST(PackageRecordTest, ActionWords) {
  EXPECT_STREQ("", actionWord(kActionNone));
  EXPECT_STREQ("uninstall", actionWord(kActionUninstall));
  EXPECT_STREQ("enable", actionWord(kActionEnable));
  EXPECT_STREQ("disable", actionWord(kActionDisable));
  EXPECT_STREQ("", actionWord(static_cast<ScheduledAction>(4)));
  EXPECT_STREQ("", actionWord(static_cast<ScheduledAction>(-1)));
}

TEST(PackageRecordTest, Placeholder) {
  EXPECT_TRUE(isPlaceholder(placeholder("p")));
  EXPECT_FALSE(isPlaceholder(pkg("p", 0xFFFFFFFF, 0)));
  EXPECT_FALSE(isPlaceholder(pkg("p", 0, 0xFFFFFFFF)));
}

// Names are compared exactly, with no case folding or prefix match. Both bounds are inclusive, and
// the comparison is unsigned.
TEST(PackageRecordTest, Satisfies) {
  const struct {
    const char* what;
    Package p;
    Dependency d;
    bool expected;
  } cases[] = {
      {"no bounds", pkg("a", v1_2), dep("a"), true},
      {"other name", pkg("a", v1_2), dep("b"), false},
      {"names differ in case", pkg("a", v1_2), dep("A"), false},
      {"name is a prefix", pkg("ab", v1_2), dep("a"), false},
      {"min equal", pkg("a", v1_2), dep("a", v1_2), true},
      {"min one above", pkg("a", v1_2), dep("a", v1_2 + 1), false},
      {"max equal", pkg("a", v1_2), dep("a", 0, v1_2), true},
      {"max one below", pkg("a", v1_2), dep("a", 0, v1_2 - 1), false},
      {"inside range", pkg("a", v1_2), dep("a", v1_1, v1_3), true},
      {"version 0 open bounds", pkg("a", 0), dep("a"), true},
      // Unsigned: a version with the top bit set is above every bound.
      {"top bit set vs min", pkg("a", 0x80000000), dep("a", v2_0), true},
      {"top bit set vs max", pkg("a", 0x80000000), dep("a", 0, v2_0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, satisfies(c.p, c.d)) << c.what;
  }
}

// Each case asks whether the provided range and the wanted range overlap, with 0 open on either
// side. For example, provided from 1.2 with no maximum against wanted up to 1.1 has no common
// version, so the answer is false. Any one entry with the name is enough.
TEST(PackageRecordTest, ProvidesMatch) {
  const struct {
    const char* what;
    std::vector<Dependency> provides;
    Dependency d;
    bool expected;
  } cases[] = {
      {"nothing provided", {}, dep("x"), false},
      {"open range matches anything", {dep("x")}, dep("x", v2_0, v2_0), true},
      {"other name", {dep("y")}, dep("x"), false},
      {"provided from 1.2, wanted up to 1.1",
       {dep("x", v1_2)},
       dep("x", 0, v1_1),
       false},
      {"provided from 1.2, wanted with no max",
       {dep("x", v1_2)},
       dep("x", v1_0),
       true},
      {"provided from 1.2, wanted up to 1.2",
       {dep("x", v1_2)},
       dep("x", 0, v1_2),
       true},
      {"provided up to 1.1, wanted from 1.2",
       {dep("x", 0, v1_1)},
       dep("x", v1_2),
       false},
      {"provided up to 1.2, wanted from 1.2",
       {dep("x", 0, v1_2)},
       dep("x", v1_2),
       true},
      {"ranges overlap", {dep("x", v1_0, v1_2)}, dep("x", v1_1, v1_3), true},
      {"range above", {dep("x", v1_3, v2_0)}, dep("x", v1_0, v1_2), false},
      {"second entry of the name matches",
       {dep("x", v2_0), dep("x", v1_0, v1_1)},
       dep("x", 0, v1_1),
       true},
  };
  for (const auto& c : cases) {
    Package p = pkg("p");
    p.provides = c.provides;
    EXPECT_EQ(c.expected, providesMatch(p, c.d)) << c.what;
  }
}

TEST(PackageRecordTest, DependsOn) {
  Package a = pkg("a");
  a.depends.push_back(dep("b", v1_0));
  Package b = pkg("b", v1_2);
  EXPECT_TRUE(dependsOn(a, b));
  EXPECT_FALSE(dependsOn(b, a));

  Package old = pkg("b", makeVersion(0, 9, 'f', 0));
  EXPECT_FALSE(dependsOn(a, old));

  Package provider = pkg("c");
  provider.provides.push_back(dep("b"));
  EXPECT_TRUE(dependsOn(a, provider));

  // Through a member of b: the bundle carries the needed package.
  Package bundle = pkg("bundle");
  bundle.members.push_back(&b);
  EXPECT_TRUE(dependsOn(a, bundle));

  // Through a member of a: a bundle whose member needs b.
  Package outer = pkg("outer");
  outer.members.push_back(&a);
  EXPECT_TRUE(dependsOn(outer, b));
  EXPECT_FALSE(dependsOn(outer, pkg("unrelated")));
}

// a and b are held by value, so each case owns its own Packages and no case shares state with
// another.
struct OverrideCase {
  const char* what;
  Package a;
  Package b;
  bool expected;
};

// Taking p by value lets these helpers nest, as in withConflicts(withProvides(...)).
Package withProvides(Package p, std::vector<Dependency> provides) {
  p.provides = std::move(provides);
  return p;
}

Package withConflicts(Package p, std::vector<Dependency> conflicts) {
  p.conflicts = std::move(conflicts);
  return p;
}

// The cases show the outcomes. A placeholder on either side gives false. A conflicts entry that b
// itself satisfies gives true. b's provides entry for a's name gives true at order -1 but not at
// 0. a's entry for b's name gives true at 0 but not at -1. A name both provide goes to the
// strictly higher signed order, and a tie is false. A conflicts entry matching what b provides
// gives true.
TEST(PackageRecordTest, Overrides) {
  const OverrideCase cases[] = {
      {"unrelated", pkg("a"), pkg("b"), false},
      {"b gives way to a at order -1", pkg("a"),
       withProvides(pkg("b"), {dep("a", 0, 0, -1)}), true},
      {"b provides a at order 0", pkg("a"),
       withProvides(pkg("b"), {dep("a", 0, 0, 0)}), false},
      {"a provides b at order 0", withProvides(pkg("a"), {dep("b", 0, 0, 0)}),
       pkg("b"), true},
      {"a provides b at order -1", withProvides(pkg("a"), {dep("b", 0, 0, -1)}),
       pkg("b"), false},
      {"third name, higher order wins",
       withProvides(pkg("a"), {dep("x", 0, 0, 2)}),
       withProvides(pkg("b"), {dep("x", 0, 0, 1)}), true},
      {"third name, lower order loses",
       withProvides(pkg("a"), {dep("x", 0, 0, 1)}),
       withProvides(pkg("b"), {dep("x", 0, 0, 2)}), false},
      {"third name, equal orders", withProvides(pkg("a"), {dep("x", 0, 0, 1)}),
       withProvides(pkg("b"), {dep("x", 0, 0, 1)}), false},
      {"third name, signed orders", withProvides(pkg("a"), {dep("x", 0, 0, 0)}),
       withProvides(pkg("b"), {dep("x", 0, 0, -5)}), true},
      {"a conflicts with b", withConflicts(pkg("a"), {dep("b")}), pkg("b"),
       true},
      {"conflict outside b's version",
       withConflicts(pkg("a"), {dep("b", v2_0)}), pkg("b", v1_2), false},
      {"conflict with what b provides", withConflicts(pkg("a"), {dep("x")}),
       withProvides(pkg("b"), {dep("x")}), true},
      // Rule order: a conflicts entry that b satisfies wins over b's claim.
      {"conflict before provides order", withConflicts(pkg("a"), {dep("b")}),
       withProvides(pkg("b"), {dep("a", 0, 0, 5)}), true},
      // b's provides entry for a.name decides before a's own entries.
      {"b's entry for a decides first",
       withProvides(pkg("a"), {dep("b", 0, 0, 1)}),
       withProvides(pkg("b"), {dep("a", 0, 0, 0)}), false},
      // A decided shared-name rule stops before the provides-conflict rule.
      {"shared name decides before provided conflict",
       withConflicts(withProvides(pkg("a"), {dep("x", 0, 0, 0)}), {dep("y")}),
       withProvides(pkg("b"), {dep("x", 0, 0, 1), dep("y")}), false},
      {"placeholder a", withConflicts(placeholder("a"), {dep("b")}), pkg("b"),
       false},
      {"placeholder b", withConflicts(pkg("a"), {dep("b")}), placeholder("b"),
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, overrides(c.a, c.b)) << c.what;
  }
}

// The members of either side count as that side: a record named like a member of b overrides the
// whole bundle, and a member's conflict makes its bundle override b.
TEST(PackageRecordTest, OverridesThroughMembers) {
  // b is a bundle holding a package named a: a replaces it.
  Package inner = pkg("a");
  Package bundle = pkg("bundle");
  bundle.members.push_back(&inner);
  EXPECT_TRUE(overrides(pkg("a"), bundle));

  // a bundle whose member conflicts with b.
  Package member = withConflicts(pkg("m"), {dep("b")});
  Package outer = pkg("outer");
  outer.members.push_back(&member);
  EXPECT_TRUE(overrides(outer, pkg("b")));
  EXPECT_FALSE(overrides(outer, pkg("c")));
}

// A record matches its own name or the name of a direct member. A member has no link back, so it
// does not match its bundle's name.
TEST(PackageRecordTest, MatchesName) {
  Package member = pkg("m");
  Package bundle = pkg("b");
  bundle.members.push_back(&member);
  EXPECT_TRUE(matchesName(bundle, "b"));
  EXPECT_TRUE(matchesName(bundle, "m"));
  EXPECT_FALSE(matchesName(bundle, "x"));
  EXPECT_FALSE(matchesName(member, "b"));
}

// The version decides first, then the build time, both unsigned. Different names give 0 even when
// the versions differ, so 0 means either equal or not comparable.
TEST(PackageRecordTest, CompareVersion) {
  const struct {
    const char* what;
    Package a;
    Package b;
    int expected;
  } cases[] = {
      {"same", pkg("a", v1_2, 5), pkg("a", v1_2, 5), 0},
      {"newer version", pkg("a", v1_3, 5), pkg("a", v1_2, 9), 1},
      {"older version", pkg("a", v1_2, 9), pkg("a", v1_3, 5), -1},
      {"later build time", pkg("a", v1_2, 6), pkg("a", v1_2, 5), 1},
      {"earlier build time", pkg("a", v1_2, 5), pkg("a", v1_2, 6), -1},
      {"unsigned version", pkg("a", 0x80000000), pkg("a", 1), 1},
      {"unsigned build time", pkg("a", v1_2, 0x80000000), pkg("a", v1_2, 1), 1},
      {"unrelated names", pkg("a", v2_0), pkg("b", v1_0), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, compareVersion(c.a, c.b)) << c.what;
  }
}

TEST(PackageRecordTest, CompareVersionThroughBundleMembers) {
  Package member = pkg("m", v1_3);
  Package bundle = pkg("bundle", v1_0);
  bundle.members.push_back(&member);
  const Package installed = pkg("m", v1_2);
  // The bundle's own version does not count, its member's does.
  EXPECT_EQ(1, compareVersion(bundle, installed));
  EXPECT_EQ(-1, compareVersion(installed, bundle));
  const Package newer = pkg("m", v2_0);
  EXPECT_EQ(-1, compareVersion(bundle, newer));
  EXPECT_EQ(1, compareVersion(newer, bundle));
  EXPECT_EQ(0, compareVersion(bundle, pkg("other", v2_0)));
  EXPECT_EQ(0, compareVersion(pkg("other", v2_0), bundle));
}

// Records owned by a test repository, so they are freed with it.
class LookupTest : public testing::Test {
 protected:
  // The build time is fixed at 1, so only the version and the disabled flag vary between the
  // records a test adds.
  InstalledPackage* add(const std::string& name, uint32_t version,
                        bool disabled = false) {
    auto* p = new InstalledPackage(name);
    p->version = version;
    p->buildTime = 1;
    p->disabled = disabled;
    repository_.packages.push_back(p);
    return p;
  }
  const PackageList& list() const { return repository_.packages; }

  Repository repository_;
};

TEST_F(LookupTest, FindReturnsTheFirstOfDuplicates) {
  add("a", v1_0);
  InstalledPackage* first = add("b", v1_1);
  add("b", v1_2);
  // The two "b" records sit at 1 and 2, and the lookup returns position 1. An empty list gives
  // nullopt.
  EXPECT_EQ(std::optional<size_t>(1), findIndex(list(), "b"));
  EXPECT_EQ(first, find(list(), "b"));
  EXPECT_EQ(std::nullopt, findIndex(list(), "c"));
  EXPECT_EQ(nullptr, find(list(), "c"));
  EXPECT_EQ(std::nullopt, findIndex(PackageList(), "a"));
}

// The placeholder is named x but is never collected, not even in the last call where its all-ones
// version is above 1.1. The record z has another name and provides nothing.
TEST_F(LookupTest, CollectSatisfying) {
  InstalledPackage* old = add("x", v1_0);
  InstalledPackage* disabled = add("x", v1_2, true);
  InstalledPackage* provider = add("y", v1_0);
  provider->provides.push_back(dep("x"));
  InstalledPackage* hollow = add("x", 0xFFFFFFFF);
  hollow->buildTime = 0xFFFFFFFF;  // placeholder
  add("z", v1_2);

  std::vector<InstalledPackage*> out;
  // Disabled records excluded: old matches by name and version, and provider matches through its
  // open provides entry for x.
  collectSatisfying(list(), dep("x"), &out, false);
  EXPECT_EQ((std::vector<InstalledPackage*>{old, provider}), out);

  out.clear();
  collectSatisfying(list(), dep("x"), &out, true);
  EXPECT_EQ((std::vector<InstalledPackage*>{old, disabled, provider}), out);

  // Appends: what is already there stays in front.
  collectSatisfying(list(), dep("x", v1_1), &out, true);
  EXPECT_EQ((std::vector<InstalledPackage*>{old, disabled, provider, disabled,
                                            provider}),
            out);
}

// The disabled a conflicts with c but is skipped. b is the first enabled record to override c, so
// it is returned, and the later d does not change the answer.
TEST_F(LookupTest, FindOverridingSkipsDisabled) {
  const Package candidate = pkg("c");
  InstalledPackage* off = add("a", v1_0, true);
  off->conflicts.push_back(dep("c"));
  EXPECT_EQ(nullptr, findOverriding(list(), candidate));
  InstalledPackage* on = add("b", v1_0);
  on->conflicts.push_back(dep("c"));
  InstalledPackage* later = add("d", v1_0);
  later->conflicts.push_back(dep("c"));
  EXPECT_EQ(on, findOverriding(list(), candidate));
}

TEST_F(LookupTest, EraseDeletesTheRecord) {
  add("a", v1_0);
  add("b", v1_0);
  add("c", v1_0);
  // Removing position 1 shifts c down from 2 to 1.
  repository_.erase(1);
  ASSERT_EQ(2u, list().size());
  EXPECT_EQ("a", list()[0]->name);
  EXPECT_EQ("c", list()[1]->name);
  repository_.erase(5);  // out of range: nothing happens
  EXPECT_EQ(2u, list().size());
}

// The version is printed in its text form after a hyphen, with a beta level shown as in
// "7.1beta4". dependencyText shows only the minimum, so a maximum alone gives the bare name.
// displayName shows the bundle's name and minimum for a bundle member, rather than the member's
// own version.
TEST(PackageTextTest, Forms) {
  EXPECT_EQ("x-0.0", fullName(pkg("x", 0)));
  EXPECT_EQ("foo-1.2", fullName(pkg("foo", v1_2)));
  EXPECT_EQ("foo-7.1beta4", fullName(pkg("foo", makeVersion(7, 1, 'b', 4))));
  EXPECT_EQ("foo", dependencyText(dep("foo")));
  EXPECT_EQ("foo", dependencyText(dep("foo", 0, v2_0)));
  EXPECT_EQ("foo-1.2", dependencyText(dep("foo", v1_2)));

  InstalledPackage single("solo");
  single.version = v1_3;
  EXPECT_EQ("solo-1.3", displayName(single));

  InstalledPackage member("m");
  member.version = v1_3;
  member.bundle = dep("bundle", v2_0);
  EXPECT_EQ("bundle-2.0", displayName(member));
  member.bundle = dep("bundle");
  EXPECT_EQ("bundle", displayName(member));
}

// Nothing in this program uses the instance in its own process before (the
// writer's tests use it in children), and ctest runs each test on its own.
TEST(RepositoryTest, InstanceIsOneEmptyObject) {
  // Both calls must return the same address; the fields checked below are all still in their
  // default state.
  const Repository& first = Repository::instance();
  EXPECT_EQ(&first, &Repository::instance());
  EXPECT_TRUE(first.packages.empty());
  EXPECT_EQ("", first.architecture);
  EXPECT_EQ("", first.console.statusLine);
  EXPECT_TRUE(first.console.messages.empty());
  EXPECT_FALSE(first.console.quiet);
  EXPECT_TRUE(first.unreadablePaths.empty());
}

TEST(RepositoryTest, EachPackageHasADirectoryInThePackageDatabase) {
  // The trailing slash lets callers append a file name directly, as the loader tests do with
  // repositoryDir(name) + file.
  EXPECT_EQ("/flash/var/pdb/foo/", repositoryDir("foo"));
}

}  // namespace
