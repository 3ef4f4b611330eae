/*
 * Checks that a PackageIndex built over a PackageList gives the same answers as the free scan
 * functions (findIndex, find, collectSatisfying, findOverriding), and that its findRivals covers
 * every overriding pair. Records turns one-line descriptions into InstalledPackage objects it
 * owns, plus a non-owning list of them in line order. indexCases supplies the tables, and each
 * parameterised test builds a fresh Records and index from one table, then asks about every name
 * that namesUsed collects. A final example test fixes concrete answers for one list.
 */
#include "repo/package_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "repo/version.h"

// The index must answer every lookup exactly as the scan over the whole list
// does, records in list order included: the scans are the reference here.

namespace {

// An empty text stands for an open bound and gives 0 without calling parseVersion. Any other text
// must parse; on failure the parser's error is recorded as a test failure and 0 is returned, so
// the test goes on.
uint32_t versionOf(const std::string& text) {
  if (text.empty()) return 0;
  uint32_t code = 0;
  std::string error;
  EXPECT_TRUE(parseVersion(text, &code, &error)) << text << ": " << error;
  return code;
}

// "NAME[@MIN[..MAX]][:ORDER]", an empty bound being an open one.
Dependency entry(const std::string& text) {
  Dependency d;
  std::string rest = text;
  const size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    // std::stoi accepts a leading minus, so "A:-1" yields order -1. An order that is not a number
    // throws.
    d.order = std::stoi(rest.substr(colon + 1));
    rest.erase(colon);
  }
  const size_t at = rest.find('@');
  d.name = rest.substr(0, at);
  if (at != std::string::npos) {
    const std::string range = rest.substr(at + 1);
    const size_t dots = range.find("..");
    d.minVersion = versionOf(range.substr(0, dots));
    if (dots != std::string::npos)
      d.maxVersion = versionOf(range.substr(dots + 2));
  }
  return d;
}

// One list of records, each described by one line:
//   "NAME v=1.2 off placeholder prov=S@1.0..1.1:2 conf=C@..1.0 member=M@1.2"
// Version 1.0 unless given; members go into the fixture's store.
class Records {
 public:
  explicit Records(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) add(line);
  }

  const PackageList& list() const { return list_; }

  // A record that is not in the list, described the same way.
  const Package& probe(const std::string& line) {
    // Probes live in their own store, so they never enter list_ but last as long as this object.
    // Growing probes_ moves only the unique_ptrs, so the returned reference stays valid.
    probes_.emplace_back(parse(line));
    return *probes_.back();
  }

 private:
  void add(const std::string& line) {
    records_.emplace_back(parse(line));
    // The pointer stays valid as records_ grows, because only the owning unique_ptrs move.
    list_.push_back(records_.back().get());
  }

  // The first word is the name. Version 1.0 and build time 100 are set before the keys are read,
  // so a later "v=" or "placeholder" overrides them. A word without "=" gets an empty value, which
  // is how "off" and "placeholder" are written.
  InstalledPackage* parse(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    // The raw pointer goes straight to the caller, which places it in records_ or probes_.
    InstalledPackage* p = new InstalledPackage(word);
    p->version = versionOf("1.0");
    p->buildTime = 100;
    while (words >> word) {
      const size_t eq = word.find('=');
      const std::string key = word.substr(0, eq);
      const std::string value =
          eq == std::string::npos ? "" : word.substr(eq + 1);
      if (key == "v") {
        p->version = versionOf(value);
      } else if (key == "off") {
        p->disabled = true;
      } else if (key == "placeholder") {
        // This all-ones version and build time is the pair that isPlaceholder needs both halves
        // of.
        p->version = 0xFFFFFFFF;
        p->buildTime = 0xFFFFFFFF;
      } else if (key == "prov") {
        p->provides.push_back(entry(value));
      } else if (key == "conf") {
        p->conflicts.push_back(entry(value));
      } else if (key == "member") {
        const Dependency m = entry(value);
        members_.emplace_back(new Package(m.name));
        members_.back()->version =
            m.minVersion != 0 ? m.minVersion : versionOf("1.0");
        members_.back()->buildTime = 100;
        p->members.push_back(members_.back().get());
      } else {
        // The record is still built and returned with whatever was parsed, so one bad word fails
        // only this case.
        ADD_FAILURE() << "unknown word " << word;
      }
    }
    return p;
  }

  std::vector<std::unique_ptr<InstalledPackage>> records_;
  std::vector<std::unique_ptr<Package>> members_;
  std::vector<std::unique_ptr<InstalledPackage>> probes_;
  PackageList list_;
};

// Each record is written as "NAME#POS", where POS is its place in list. A record that is not in
// the list gets list.size(), because std::find then returns end.
std::string namesOf(const std::vector<InstalledPackage*>& records,
                    const PackageList& list) {
  std::string text;
  for (const InstalledPackage* r : records) {
    const size_t at = static_cast<size_t>(
        std::find(list.begin(), list.end(), r) - list.begin());
    text += (text.empty() ? "" : " ") + r->name + "#" + std::to_string(at);
  }
  return text;
}

struct IndexCase {
  const char* title;
  std::vector<std::string> records;
};

// gtest calls this to print a parameter, so a failing case shows its title instead of a byte dump.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.title; }

const std::vector<IndexCase>& indexCases() {
  // This function-local static is built on the first call, which INSTANTIATE_TEST_SUITE_P makes
  // when it reads the table.
  static const std::vector<IndexCase> cases = {
      {"empty list", {}},
      {"several providers, in list order",
       {"X prov=S", "S v=1.2", "A", "Z prov=S@1.1..1.3", "W off prov=S",
        "P placeholder prov=S", "Y prov=S@2.0"}},
      {"a record providing its own name, twice",
       {"A prov=A prov=A@1.0..1.1", "B v=1.2 prov=A:-1", "A v=2.0"}},
      {"same name twice: the first is found",
       {"K", "A v=1.1 off", "A v=1.2", "B prov=A@1.0..1.0"}},
      {"version bounds on both sides",
       {"L v=1.1 prov=R@..1.1", "M v=1.3 prov=R@1.2..",
        "N v=2.0 prov=R@1.2..1.3", "R v=1.2"}},
      {"conflicts, provides orders and members",
       {"A conf=B conf=S@1.2", "B prov=S:1", "C prov=S:2 prov=A:-1",
        "D member=A member=E", "E off conf=D", "F prov=B:0",
        "G member=H prov=T", "T conf=H@1.0..1.0"}},
  };
  return cases;
}

// Every name the records of a case use, and one nobody uses.
std::set<std::string> namesUsed(const PackageList& list) {
  // "nobody" makes every lookup test also check a name no record uses, where both sides must come
  // back empty.
  std::set<std::string> names = {"nobody"};
  for (const InstalledPackage* p : list) {
    names.insert(p->name);
    for (const Dependency& e : p->provides) names.insert(e.name);
    for (const Dependency& e : p->conflicts) names.insert(e.name);
    for (const Package* m : p->members) names.insert(m->name);
  }
  return names;
}

class PackageIndexTest : public testing::TestWithParam<IndexCase> {};

TEST_P(PackageIndexTest, NameLookupsMatchTheScan) {
  Records records(GetParam().records);
  const PackageList& list = records.list();
  const PackageIndex index(list);
  for (const std::string& name : namesUsed(list)) {
    SCOPED_TRACE(name);
    EXPECT_EQ(findIndex(list, name), index.findIndex(name));
    EXPECT_EQ(find(list, name), index.find(name));
  }
}

TEST_P(PackageIndexTest, CollectSatisfyingMatchesTheScan) {
  Records records(GetParam().records);
  const PackageList& list = records.list();
  const PackageIndex index(list);
  // Every pair of these bounds, with "" open, gives 25 ranges per name, including reversed ones
  // such as 2.0..1.0.
  const std::vector<std::string> bounds = {"", "1.0", "1.1", "1.2", "2.0"};
  for (const std::string& name : namesUsed(list)) {
    for (const std::string& low : bounds) {
      for (const std::string& high : bounds) {
        const Dependency d = entry(name + "@" + low + ".." + high);
        for (bool includeDisabled : {false, true}) {
          SCOPED_TRACE(name + "@" + low + ".." + high +
                       (includeDisabled ? " with disabled" : ""));
          std::vector<InstalledPackage*> scanned;
          std::vector<InstalledPackage*> indexed;
          // Whatever out holds already stays in front.
          scanned.push_back(nullptr);
          indexed.push_back(nullptr);
          collectSatisfying(list, d, &scanned, includeDisabled);
          index.collectSatisfying(d, &indexed, includeDisabled);
          // Vector equality compares order too, so the index must return matches in the scan's
          // list order, repeats included.
          EXPECT_EQ(scanned, indexed);
        }
      }
    }
  }
}

TEST_P(PackageIndexTest, FindOverridingMatchesTheScan) {
  Records records(GetParam().records);
  const PackageList& list = records.list();
  const PackageIndex index(list);
  // The probes start with the listed records themselves, so findOverriding is also asked about a
  // record against the list that holds it.
  std::vector<const Package*> probes(list.begin(), list.end());
  for (const std::string& name : namesUsed(list)) {
    // For each name there are five probes: a bare record of that name, a record "new" that gives
    // way at order -1, one that claims at order 1, one that conflicts, and a bundle whose member
    // has that name.
    probes.push_back(&records.probe(name));
    probes.push_back(&records.probe("new prov=" + name + ":-1"));
    probes.push_back(&records.probe("new prov=" + name + ":1"));
    probes.push_back(&records.probe("new conf=" + name));
    probes.push_back(&records.probe("new member=" + name));
  }
  for (const Package* p : probes) {
    SCOPED_TRACE(p->name);
    EXPECT_EQ(findOverriding(list, *p), index.findOverriding(*p));
  }
}

// The rivals of a record hold every record that overrides it or that it
// overrides, in list order, each once, and never the record itself.
TEST_P(PackageIndexTest, RivalsHoldEveryOverridingPair) {
  Records records(GetParam().records);
  const PackageList& list = records.list();
  const PackageIndex index(list);
  std::vector<size_t> rivals = {99};  // replaced, not appended to
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i]->name + "#" + std::to_string(i));
    index.findRivals(i, &rivals);
    EXPECT_TRUE(std::is_sorted(rivals.begin(), rivals.end()));
    EXPECT_EQ(rivals.end(), std::adjacent_find(rivals.begin(), rivals.end()));
    EXPECT_EQ(rivals.end(), std::find(rivals.begin(), rivals.end(), i));
    // Only one direction is checked: every overriding pair must appear, but a rival that overrides
    // in neither direction is not caught here.
    for (size_t j = 0; j < list.size(); ++j) {
      if (j == i) continue;
      if (!overrides(*list[i], *list[j]) && !overrides(*list[j], *list[i]))
        continue;
      EXPECT_NE(rivals.end(), std::find(rivals.begin(), rivals.end(), j))
          << list[j]->name << "#" << j;
    }
  }
}

// ValuesIn runs each TEST_P once per table entry, and PrintTo names the entry in failure output.
INSTANTIATE_TEST_SUITE_P(Table, PackageIndexTest,
                         testing::ValuesIn(indexCases()));

// The comparisons above would pass with both sides wrong in the same way; the
// answers for one list, spelled out.
TEST(PackageIndexExampleTest, ProvidersInListOrder) {
  // Positions: X 0, S 1, A 2, Z 3, W 4, P 5, Y 6.
  Records records({"X prov=S", "S v=1.2", "A prov=A prov=A",
                   "Z prov=S@1.1..1.3", "W off prov=S", "P placeholder prov=S",
                   "Y prov=S@2.0"});
  const PackageList& list = records.list();
  const PackageIndex index(list);
  // Every record named S or providing S is a candidate, the disabled W#4 and the placeholder P#5
  // included, with no version filter. A#2 is left out.
  EXPECT_EQ((std::vector<size_t>{0, 1, 3, 4, 5, 6}), index.answering("S"));
  // A provides its own name twice, yet it is listed once.
  EXPECT_EQ((std::vector<size_t>{2}), index.answering("A"));
  EXPECT_TRUE(index.answering("nobody").empty());

  std::vector<InstalledPackage*> found;
  // With a minimum of 1.2 and an open maximum, X's open claim, S itself, Z's 1.1..1.3 and Y's
  // open-ended 2.0 all overlap. The disabled W and the placeholder P drop out.
  index.collectSatisfying(entry("S@1.2"), &found, false);
  EXPECT_EQ("X#0 S#1 Z#3 Y#6", namesOf(found, list));
  found.clear();
  // With disabled records included, W now counts. Y's claim starts at 2.0, above 1.2, so it drops
  // out. P is still excluded.
  index.collectSatisfying(entry("S@1.2..1.2"), &found, true);
  EXPECT_EQ("X#0 S#1 Z#3 W#4", namesOf(found, list));
  found.clear();
  index.collectSatisfying(entry("A"), &found, true);
  // A#2 appears once, though it matches both by its name and by two provides entries.
  EXPECT_EQ("A#2", namesOf(found, list));
}

}  // namespace
