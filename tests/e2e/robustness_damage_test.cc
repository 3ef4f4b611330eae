// Damaged package streams through "installer -": a package and a bundle cut
// short at every byte offset (a spread over a large package), and single-bit
// flips over a small package. A damaged stream is refused with the flash
// left as it was, or (a flip in a byte nothing depends on, such as the
// progress bar's length field) installs exactly what the undamaged one does.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/robustness_fixture.h"

namespace {

class RobustnessDamageTest : public RobustnessTest {
 protected:
  // The starting state: version 1.0 of "tool" installed, so every run also
  // exercises the replacement of an installed package.
  void installBase() {
    installOk(factory.build(fixturePackage(
        "tool", "1.0", {{"bin/tool", "tool 1.0\n"}, {"etc/tool", "old\n"}})));
  }

  FixturePackage upgrade(const std::string& bigFile = std::string()) {
    FixturePackage fixture = fixturePackage(
        "tool", "1.1", {{"bin/tool", "tool 1.1\n"}, {"lib/tool", "new\n"}});
    if (!bigFile.empty()) fixture.files.push_back({"share/tool.dat", bigFile});
    return fixture;
  }

  // What a clean install of bytes over the starting state leaves, then the
  // starting state again.
  TreeSnapshot cleanInstall(const std::string& bytes) {
    installOk(bytes);
    const TreeSnapshot clean = TreeSnapshot::take(root.at("/flash"));
    resetFlash();
    installBase();
    return clean;
  }

  // Runs every prefix of bytes at the given lengths; each must be refused
  // with nothing changed.
  void sweepTruncations(const std::string& bytes,
                        const std::vector<size_t>& lengths) {
    installBase();
    const TreeSnapshot before = TreeSnapshot::take(root.at("/flash"));
    const TreeSnapshot clean = cleanInstall(bytes);
    int refused = 0;
    for (size_t length : lengths) {
      ASSERT_LT(length, bytes.size());
      DeviceRoot::Result r = install(bytes.substr(0, length));
      const std::string verdict = judge(r, before, clean);
      EXPECT_EQ("", verdict)
          << "cut after " << length << " of " << bytes.size() << " bytes\n"
          << r.out << r.err;
      EXPECT_NE(0, r.status) << "cut after " << length << " bytes installed";
      if (r.status != 0) ++refused;
      restore(before, [&] { installBase(); });
      if (HasFatalFailure()) return;
    }
    RecordProperty("runs", static_cast<int>(lengths.size()));
    RecordProperty("refused", refused);
  }
};

TEST_F(RobustnessDamageTest, PackageCutShortAtEveryOffset) {
  const std::string bytes = factory.build(upgrade());
  std::vector<size_t> lengths;
  for (size_t length = 0; length < bytes.size(); ++length)
    lengths.push_back(length);
  sweepTruncations(bytes, lengths);
}

TEST_F(RobustnessDamageTest, LargePackageCutShortAtASpread) {
  std::string big;
  for (int i = 0; big.size() < 300000; ++i)
    big += std::to_string(i * 7919) + ",";
  const std::string bytes = factory.build(upgrade(big));
  std::vector<size_t> lengths;
  // Every offset would be some 130,000 runs; the full sweep takes 2,000.
  for (size_t point : sweepPoints(bytes.size(), 48, 2000))
    lengths.push_back(point);
  sweepTruncations(bytes, lengths);
}

TEST_F(RobustnessDamageTest, BundleCutShortAtEveryOffset) {
  const std::string first =
      factory.build(fixturePackage("alpha", "1.0", {{"bin/alpha", "alpha\n"}}));
  const std::string second =
      factory.build(fixturePackage("beta", "1.0", {{"bin/beta", "beta\n"}}));
  for (bool memberList : {false, true}) {
    SCOPED_TRACE(memberList ? "with a member list" : "without a member list");
    const std::string bytes =
        factory.bundle({"suite", "1.0", memberList, false}, {first, second});
    ASSERT_FALSE(bytes.empty());
    std::vector<size_t> lengths;
    for (size_t length = 0; length < bytes.size(); ++length)
      lengths.push_back(length);
    sweepTruncations(bytes, lengths);
    resetFlash();
  }
}

// Every byte gets one flip (bit i % 8 of byte i); a full sweep flips every
// bit.
TEST_F(RobustnessDamageTest, SingleBitFlips) {
  const std::string bytes = factory.build(upgrade());
  installBase();
  const TreeSnapshot before = TreeSnapshot::take(root.at("/flash"));
  const TreeSnapshot clean = cleanInstall(bytes);
  int runs = 0;
  int installed = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      if (!fullSweep() && bit != static_cast<int>(at % 8)) continue;
      std::string damaged = bytes;
      damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
      DeviceRoot::Result r = install(damaged);
      ++runs;
      if (r.status == 0) ++installed;
      EXPECT_EQ("", judge(r, before, clean))
          << "bit " << bit << " of byte " << at << "\n"
          << r.out << r.err;
      restore(before, [&] { installBase(); });
      if (HasFatalFailure()) return;
    }
  }
  RecordProperty("runs", runs);
  RecordProperty("installed", installed);
}

}  // namespace
