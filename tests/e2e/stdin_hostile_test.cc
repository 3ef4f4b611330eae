// "installer -" fed broken and hostile input: truncated and damaged package
// files, names that would leave "/flash" or break the line-based files on
// flash, lengths that promise more than the file holds, a wrong magic, and
// a flash that fills up during extraction. Each is refused with its message
// and status, and leaves "/flash" byte for byte as it was (apart from the
// log), with no staged file left behind.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/stdin_install_fixture.h"
#include "package/package_reader.h"
#include "tools/orpkg_signing.h"
#include "tools/package_writer.h"

namespace {

struct Record {
  FileRecord header;
  std::string data;
};

// A package signed with the development Ed25519 key whose header name and
// archive records are exactly as given, for what the builder refuses to
// write. Empty, with a test failure, when it cannot be made.
// trailer, when given, writes parts after the signature (outside the
// digest).
std::string handMade(const std::string& name, const std::string& version,
                     const std::vector<Record>& records,
                     uint32_t magic = kPackageMagic,
                     void (*trailer)(PackageWriter*) = nullptr) {
  std::stringbuf archive;
  ArchiveWriter archiveWriter(&archive);
  for (const Record& record : records) {
    FileRecord header = record.header;
    header.size = static_cast<uint32_t>(record.data.size());
    archiveWriter.addBytes(header, record.data);
  }
  archiveWriter.finish();
  const std::string compressed = archive.str();

  std::stringbuf out;
  PackageWriter writer(&out, magic);
  writer.writePart(kPartDigestSelector, std::string());
  writer.writeHeaderPart(kPartHeader, name, versionCode(version), 1700000000,
                         0);
  writer.writePart(kPartArchive, compressed);
  PackageSigner signer;
  std::string error;
  std::string signature;
  if (!signer.load(SignMode::kEd25519, ed25519KeyPath(), "", &error)) {
    ADD_FAILURE() << error;
    return std::string();
  }
  writer.beginPart(kPartSignature, signer.signatureLength());
  if (!signer.sign(writer.finishDigest(), &signature, &error)) {
    ADD_FAILURE() << error;
    return std::string();
  }
  writer.write(signature.data(), signature.size());
  if (trailer != nullptr) trailer(&writer);
  EXPECT_TRUE(writer.ok() && writer.finish());
  return out.str();
}

Record file(const std::string& name, const std::string& data = "x") {
  Record record;
  record.header.name = name;
  record.data = data;
  return record;
}

// Offset of the first part of the given type (its 6-byte header), or npos.
size_t partOffset(const std::string& bytes, uint16_t type) {
  size_t offset = kFileHeaderSize;
  PartHeader header;
  while (
      offset < bytes.size() &&
      decodePartHeader(bytes.data() + offset, bytes.size() - offset, &header)) {
    if (header.type == type) return offset;
    offset += kPartHeaderSize + header.length;
  }
  return std::string::npos;
}

// Deterministic bytes that do not compress, so archive data spans several
// inflate blocks.
std::string noise(size_t length) {
  std::string text(length, '\0');
  uint32_t state = 2463534242u;
  for (char& c : text) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return text;
}

class StdinHostileTest : public StdinInstallTest {
 protected:
  // An installed tool 1.0 and another package, so a refused upgrade must
  // also keep the old version in place.
  void SetUp() override {
    StdinInstallTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    installOk(
        factory.build(fixturePackage("base", "1.0", {{"bin/base", "b"}})));
    installOk(
        factory.build(fixturePackage("tool", "1.0", {{"bin/tool", "old"}})));
    ASSERT_TRUE(root.remove("/flash/PCKGS_CHANGED"));
    before = DeviceTrees::take(root);
  }

  // Runs the input and checks that it was refused and changed nothing but
  // the log. Returns standard output.
  std::string expectRefused(const std::string& input, int status = 1) {
    DeviceRoot::Result r = install(input);
    EXPECT_EQ(status, r.status) << r.out << r.err;
    expectUnchanged();
    return r.out;
  }

  void expectUnchanged() {
    const DeviceTrees after = DeviceTrees::take(root);
    EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
    EXPECT_EQ("", before.ram.diff(after.ram));
    EXPECT_EQ("", before.rw.diff(after.rw));
  }

  // The upgrade that the damaged inputs are made from: tool 2.0 with a
  // small file and one big enough for several inflate blocks.
  std::string goodUpgrade() {
    return factory.build(fixturePackage(
        "tool", "2.0", {{"bin/tool", "new"}, {"lib/big", noise(20000)}}));
  }

  DeviceTrees before;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(StdinHostileTest, TruncatedAnywhere) {
  const std::string good = goodUpgrade();
  std::vector<size_t> cuts = {0,
                              1,
                              7,
                              8,
                              9,
                              14,
                              good.size() - 1,
                              good.size() - 64,
                              good.size() - 132,
                              good.size() - 138};
  for (size_t cut = 15; cut < good.size(); cut += good.size() / 40)
    cuts.push_back(cut);
  for (size_t cut : cuts) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " +
                 std::to_string(good.size()));
    const std::string out = expectRefused(good.substr(0, cut));
    EXPECT_FALSE(contains(out, "installed")) << out;
  }
  // The whole file still goes in.
  DeviceRoot::Result r = install(good);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("new", root.readFile("/flash/bin/tool"));
}

// Every digested byte is covered by the signature: flipping one is refused
// with "broken package" (or earlier, when the damage makes the file
// unreadable). Bytes outside the digest (the file header, the unused legacy
// half of the signature) may pass, but then what goes in is the real
// content.
TEST_F(StdinHostileTest, FlippedBytes) {
  const std::string good = goodUpgrade();
  const size_t header = partOffset(good, kPartHeader);
  const size_t signature = partOffset(good, kPartSignature);
  ASSERT_NE(std::string::npos, header);
  ASSERT_NE(std::string::npos, signature);
  std::vector<size_t> offsets = {0,
                                 3,
                                 4,
                                 7,
                                 8,
                                 9,
                                 10,
                                 header,
                                 header + 6,
                                 signature,
                                 signature + 2,
                                 signature + 6,
                                 signature + 6 + 68,
                                 good.size() - 1};
  for (size_t offset = 11; offset < good.size(); offset += good.size() / 45)
    offsets.push_back(offset);
  for (size_t offset : offsets) {
    SCOPED_TRACE("byte " + std::to_string(offset) + " of " +
                 std::to_string(good.size()));
    std::string damaged = good;
    damaged[offset] = static_cast<char>(damaged[offset] ^ 0xFF);
    const bool digested = offset >= header && offset < signature + 6;
    DeviceRoot::Result r = install(damaged);
    ASSERT_LT(r.status, 128) << "crashed";
    if (digested || r.status != 0) {
      EXPECT_NE(0, r.status);
      expectUnchanged();
      if (digested && offset >= header + 6 + 36) {
        // Past the header record the package name is known.
        EXPECT_TRUE(contains(r.out, "broken package") || r.out.empty() ||
                    contains(r.out, "ERROR"))
            << r.out;
      }
    } else {
      EXPECT_EQ("new", root.readFile("/flash/bin/tool"));
      EXPECT_EQ(noise(20000), root.readFile("/flash/lib/big"));
      // Back to the state the other offsets start from.
      resetFlash();
      installOk(
          factory.build(fixturePackage("base", "1.0", {{"bin/base", "b"}})));
      installOk(
          factory.build(fixturePackage("tool", "1.0", {{"bin/tool", "old"}})));
      ASSERT_TRUE(root.remove("/flash/PCKGS_CHANGED"));
      root.remove("/flash/postlog");
      before = DeviceTrees::take(root);
    }
  }
}

// Archive record names that would leave "/flash" or break a line of the
// files on flash make the whole package broken, even when well signed.
TEST_F(StdinHostileTest, UnusableFileNames) {
  const std::vector<std::string> names = {
      "../evil",  "bin/../../evil",
      "/..",      "bin/..",
      "..",       "",
      "bin/a b",  "bin/a\nb",
      "bin/a\tb", "bin/\x7f",
      "bin/a\rb", std::string("bin/a\0b", 7),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE("name \"" + name + "\"");
    const std::string out = expectRefused(
        handMade("tool", "2.0", {file("bin/tool", "new"), file(name)}));
    EXPECT_TRUE(contains(
        out, "ERROR: installation of tool-2.0 failed: broken package\n"))
        << out;
  }
  // The same file names, made harmless, go in.
  DeviceRoot::Result r = install(
      handMade("tool", "2.0",
               {file("bin/tool", "new"), file("bin/..x"), file("/a..b")}));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("x", root.readFile("/flash/bin/..x"));
  EXPECT_EQ("x", root.readFile("/flash/a..b"));
}

// Package names end up in "/flash/var/pdb/<name>" and "/flash/x/<name>".
TEST_F(StdinHostileTest, UnusablePackageNames) {
  for (const std::string& name :
       {std::string(".."), std::string("."), std::string("a/b"),
        std::string("a b"), std::string("a\nb")}) {
    SCOPED_TRACE("package \"" + name + "\"");
    const std::string out =
        expectRefused(handMade(name, "2.0", {file("bin/x")}));
    EXPECT_TRUE(contains(out, "failed: broken package\n")) << out;
  }
}

// A part that claims more bytes than the file holds, and one longer than
// the whole file: refused once the data runs out, without waiting for or
// allocating the promised bytes.
TEST_F(StdinHostileTest, OverlongParts) {
  struct Case {
    uint16_t type;
    uint32_t claimed;
  };
  const Case cases[] = {{kPartNote, 0xFFFFFFF0u},
                        {kPartText24, 0x7FFFFFFFu},
                        {kPartArchitecture, 1u << 30},
                        {kPartDepends, 0xFFFFFFFFu},
                        {kPartArchive, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    SCOPED_TRACE("part type " + std::to_string(c.type));
    std::stringbuf out;
    PackageWriter writer(&out);
    writer.writeHeaderPart(kPartHeader, "tool", versionCode("2.0"), 1700000000,
                           0);
    writer.beginPart(c.type, c.claimed);
    writer.write(std::string(300, 'a').data(), 300);
    ASSERT_TRUE(writer.finish());
    const std::string text = expectRefused(out.str());
    EXPECT_FALSE(contains(text, "installed")) << text;
  }
}

TEST_F(StdinHostileTest, WrongMagic) {
  for (uint32_t magic : {0u, 0x1EF1D0BAu, 0xBAD0F11Fu}) {
    SCOPED_TRACE(magic);
    const std::string out =
        expectRefused(handMade("tool", "2.0", {file("bin/tool")}, magic));
    EXPECT_FALSE(contains(out, "installed")) << out;
  }
}

// After the signature of a single package only an architecture part and an
// empty depends part may follow; parts the installer does not read are
// passed over.
TEST_F(StdinHostileTest, PartsAfterTheSignature) {
  struct Case {
    const char* what;
    void (*trailer)(PackageWriter*);
    bool accepted;
  };
  const Case cases[] = {
      {"architecture and empty depends",
       [](PackageWriter* w) {
         w->writeTextPart(kPartArchitecture, "i386");
         w->writePart(kPartDepends, std::string());
       },
       true},
      {"architecture only",
       [](PackageWriter* w) { w->writeTextPart(kPartArchitecture, "x"); },
       true},
      {"empty depends only",
       [](PackageWriter* w) { w->writePart(kPartDepends, std::string()); },
       true},
      {"a note, never read",
       [](PackageWriter* w) { w->writeTextPart(kPartNote, "n"); }, true},
      // Only a part of no bytes counts as empty, not a list of no entries.
      {"depends list of no entries",
       [](PackageWriter* w) { w->writeListPart(kPartDepends, {}); }, false},
      {"non-empty depends",
       [](PackageWriter* w) {
         Dependency d;
         d.name = "base";
         w->writeListPart(kPartDepends, {d});
       },
       false},
      {"two architecture parts",
       [](PackageWriter* w) {
         w->writeTextPart(kPartArchitecture, "i386");
         w->writeTextPart(kPartArchitecture, "i386");
       },
       false},
      {"depends before architecture",
       [](PackageWriter* w) {
         w->writePart(kPartDepends, std::string());
         w->writeTextPart(kPartArchitecture, "i386");
       },
       false},
      {"another package header",
       [](PackageWriter* w) {
         w->writeHeaderPart(kPartHeader, "evil", 1, 1, 0);
       },
       false},
      {"a second archive",
       [](PackageWriter* w) { w->writePart(kPartArchive, "zzz"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = handMade("tool", "2.0", {file("bin/tool", "new")},
                                       kPackageMagic, c.trailer);
    if (c.accepted) {
      DeviceRoot::Result r = install(bytes);
      EXPECT_EQ(0, r.status) << r.out;
      EXPECT_EQ("new", root.readFile("/flash/bin/tool"));
      // Back to tool 1.0 for the next case.
      DeviceRoot::Result back = install(
          factory.build(fixturePackage("tool", "1.0", {{"bin/tool", "old"}})),
          {"-down"});
      ASSERT_EQ(0, back.status) << back.out;
      ASSERT_TRUE(root.remove("/flash/PCKGS_CHANGED"));
      root.remove("/flash/postlog");
      before = DeviceTrees::take(root);
    } else {
      const std::string out = expectRefused(bytes);
      EXPECT_TRUE(contains(
          out, "ERROR: installation of tool-2.0 failed: broken package\n"))
          << out;
    }
  }
}

// A member that fails inside a bundle takes the whole bundle down: no
// member, no bundle entry.
TEST_F(StdinHostileTest, BrokenBundleMember) {
  const std::string good =
      factory.build(fixturePackage("alpha", "1.0", {{"bin/alpha", "a"}}));
  std::string broken =
      factory.build(fixturePackage("beta", "1.0", {{"bin/beta", "b"}}));
  PackageFactory::BundleSpec fixture;
  fixture.name = "suite";
  fixture.version = "1.0";
  fixture.storedAsImage = true;
  std::string bundle = factory.bundle(fixture, {good, broken});
  // The last byte of the bundle belongs to beta's signature.
  bundle.back() = static_cast<char>(bundle.back() ^ 0x01);
  const std::string out = expectRefused(bundle, 2);
  EXPECT_TRUE(contains(out,
                       "installation of beta-1.0 (suite-1.0) failed: "
                       "broken package") ||
              contains(out, "broken package"))
      << out;
}

// The flash (and the RAM disk that takes what does not fit on it) fill up
// while files are extracted.
TEST(StdinFullFlashTest, DiskTooSmall) {
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot::Options options;
  options.flashBytes = 512u << 10;
  options.ramBytes = 256u << 10;
  DeviceRoot root(options);
  ASSERT_TRUE(root.ok()) << root.error();
  ASSERT_TRUE(root.makeDir("/flash/var/pdb"));
  PackageFactory factory;
  ASSERT_EQ(0,
            root.runInstaller({"-"}, factory.build(fixturePackage(
                                         "base", "1.0", {{"bin/base", "b"}})))
                .status);
  const DeviceTrees before = DeviceTrees::take(root);

  const std::string big(300u << 10, '\0');
  DeviceRoot::Result r = root.runInstaller(
      {"-"},
      factory.build(fixturePackage(
          "big", "1.0", {{"data/a", big}, {"data/b", big}, {"data/c", big}})));
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_TRUE(contains(
      r.out, "ERROR: installation of big-1.0 failed: disk is too small\n"))
      << r.out;
  const DeviceTrees after = DeviceTrees::take(root);
  EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
  EXPECT_EQ("", before.ram.diff(after.ram));
  EXPECT_TRUE(contains(root.readFile("/flash/postlog"), "disk is too small"));
}

// Files that do not fit beside their targets are staged in "/ram"; when the
// commit could not copy them onto the flash, nothing is committed.
TEST(StdinFullFlashTest, NotEnoughSpaceForTheCommit) {
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot::Options options;
  options.flashBytes = 512u << 10;
  options.ramBytes = 4u << 20;
  DeviceRoot root(options);
  ASSERT_TRUE(root.ok()) << root.error();
  ASSERT_TRUE(root.makeDir("/flash/var/pdb"));
  const DeviceTrees before = DeviceTrees::take(root);
  PackageFactory factory;
  DeviceRoot::Result r = root.runInstaller(
      {"-"}, factory.build(fixturePackage(
                 "big", "1.0", {{"data/a", std::string(600u << 10, '\0')}})));
  EXPECT_EQ(28, r.status) << r.out;
  EXPECT_TRUE(contains(r.out, "ERROR: not enough space for upgrade\n"))
      << r.out;
  const DeviceTrees after = DeviceTrees::take(root);
  EXPECT_EQ("", before.flash.diff(after.flash, {"postlog"}));
  EXPECT_EQ("", before.ram.diff(after.ram));
  EXPECT_EQ("ERROR: not enough space for upgrade\n",
            root.readFile("/flash/postlog"));
}

}  // namespace
