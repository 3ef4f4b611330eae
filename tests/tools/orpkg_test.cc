// orpkg's package and bundle files read back through the installer's own
// reader and signature check: fields, part order, archive records, verdicts
// for every signing choice, tampered variants, byte-identical rebuilds, and
// the command line's error cases.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "package/digest.h"
#include "package/format.h"
#include "package/inflate_stream_buf.h"
#include "package/package_reader.h"
#include "package/signing_keys.h"
#include "repo/package.h"
#include "repo/version.h"
#include "support/test_support.h"
#include "tools/orpkg_build.h"
#include "tools/orpkg_commands.h"
#include "tools/orpkg_part_walk.h"
#include "tools/orpkg_verify.h"
#include "tools/signer.h"

namespace {

// Parses version text into its packed code; bad text records a test failure and returns 0.
uint32_t version(const char* text) {
  uint32_t code = 0;
  std::string error;
  EXPECT_TRUE(parseVersion(text, &code, &error)) << text << ": " << error;
  return code;
}

// One part as the walk met it; the payload starts 6 bytes after offset, which the mutations below
// depend on.
struct PartInfo {
  int32_t type;
  uint32_t offset;  // of the 6-byte part header
  uint32_t length;
};

// Lists every part in file order; a file the walk cannot open gives an empty list after recording
// a failure.
std::vector<PartInfo> partsOf(const std::string& path) {
  std::vector<PartInfo> parts;
  PartWalk walk(path);
  EXPECT_TRUE(walk.ok()) << path;
  if (!walk.ok()) return parts;
  // kNoPart marks the end of the file's parts.
  while (walk.reader().nextPart() != kNoPart) {
    parts.push_back({walk.reader().partType(), walk.partOffset(),
                     walk.reader().partLength()});
  }
  return parts;
}

// Just the type sequence, so whole part layouts can be compared with one EXPECT_EQ.
std::vector<int32_t> typesOf(const std::vector<PartInfo>& parts) {
  std::vector<int32_t> types;
  for (const PartInfo& p : parts) types.push_back(p.type);
  return types;
}

// First part of the given type, or null; the mutation lambdas dereference the result unchecked, so
// they assume the part is present.
const PartInfo* findPart(const std::vector<PartInfo>& parts, int32_t type) {
  for (const PartInfo& p : parts) {
    if (p.type == type) return &p;
  }
  return nullptr;
}

// One archive entry; equality covers all four fields so gtest can compare whole records.
struct Record {
  uint32_t mode;
  uint32_t cpuClass;
  std::string name;
  std::string data;
  bool operator==(const Record& o) const {
    return mode == o.mode && cpuClass == o.cpuClass && name == o.name &&
           data == o.data;
  }
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
  char mode[16];
  // Octal with seven digits, so a regular file with mode 0755 prints as "0100755", matching the
  // literals in the expected lists.
  snprintf(mode, sizeof(mode), "%07o", r.mode);
  return out << mode << " cpu " << r.cpuClass << " " << r.name << " [" << r.data
             << "]";
}

// The records of the archive part the reader stands on.
std::vector<Record> readRecords(PackageReader& reader) {
  // Precondition: the reader stands on an archive part, whose payload InflateStream decompresses
  // from the reader's buffer.
  std::vector<Record> records;
  InflateStream archive(reader.rdbuf());
  for (;;) {
    ArchiveRecordHeader header;
    // Stops on anything but a full header: the normal end of the archive or a damaged header.
    if (readArchiveRecordHeader(archive, &header) != RecordHeaderRead::kRead)
      break;
    Record r;
    r.mode = header.mode;
    r.cpuClass = header.cpuClass;
    const uint32_t size = header.size;
    r.name.resize(header.nameLength);
    archive.read(&r.name[0], header.nameLength);
    r.data.resize(size);
    archive.read(&r.data[0], size);
    // A short read of the data shows up here; name reads are not checked separately.
    EXPECT_EQ(archive.gcount(), static_cast<std::streamsize>(size)) << r.name;
    records.push_back(r);
  }
  return records;
}

// The development keys of tests/keys, derived the way their README says, so
// the tests do not depend on where the source tree lies.
class OrpkgTest : public ::testing::Test {
 protected:
  // Derives both development keys from fixed phrases with SHA-256, writes them as key files in the
  // scratch directory, stores their public halves in verify, and builds the sample tree that every
  // test packages.
  void SetUp() override {
    uint8_t ed25519Seed[32];
    uint8_t legacyRaw[32];
    uint8_t legacySecret[32];
    SHA256 sha;
    const char* edText = "installer development ed25519 key";
    sha.update(edText, strlen(edText));
    sha.finish(ed25519Seed);
    const char* legacyText = "installer development legacy key";
    sha.update(legacyText, strlen(legacyText));
    sha.finish(legacyRaw);
    // The raw hash must first be accepted as a legacy secret before it can be written as a key
    // file.
    ASSERT_TRUE(legacySecretFromBytes(legacyRaw, legacySecret));
    std::string error;
    edKey = dir.at("dev.ed25519.key");
    legacyKey = dir.at("dev.legacy.key");
    ASSERT_TRUE(writeKeyFile(edKey, KeyKind::kEd25519, ed25519Seed, &error))
        << error;
    ASSERT_TRUE(writeKeyFile(legacyKey, KeyKind::kLegacy, legacySecret, &error))
        << error;
    ASSERT_TRUE(publicKeyOf(KeyKind::kEd25519, ed25519Seed, verify.signingKey));
    ASSERT_TRUE(publicKeyOf(KeyKind::kLegacy, legacySecret, verify.legacyKey));
    // Built with other keys, the checks still run against the development
    // keys; with the default keys they also run the installer's own check.
    verify.keysOverridden =
        memcmp(verify.signingKey, signingPublicKey.bytes, 32) != 0 ||
        memcmp(verify.legacyKey, legacyPublicKey.bytes, 32) != 0;

    // The tree mixes an executable, a file with restricted permissions, a 70000-byte file, an
    // empty file, a relative symbolic link and a directory with mode 0700.
    ASSERT_TRUE(writeFile(dir.at("tree/bin/tool"), "#!/bin/sh\necho tool\n"));
    // chmod sets exact permissions that do not depend on the umask, so these modes can be compared
    // literally.
    ASSERT_EQ(chmod(dir.at("tree/bin/tool").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(dir.at("tree/etc/conf"), "key=value\n"));
    ASSERT_EQ(chmod(dir.at("tree/etc/conf").c_str(), 0640), 0);
    ASSERT_TRUE(writeFile(dir.at("tree/lib/a.so"), std::string(70000, 'x')));
    ASSERT_TRUE(writeFile(dir.at("tree/empty"), ""));
    // The link target "tool" is relative; its archive record carries that text as its data.
    ASSERT_EQ(symlink("tool", dir.at("tree/bin/link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.at("tree/var").c_str(), 0700), 0);
  }

  // A package request over the sample tree, signed with both development keys; the fixed build
  // time keeps output reproducible.
  BuildRequest request(const std::string& name, const char* versionText) {
    BuildRequest r;
    r.output = dir.at(name + ".orp");
    r.tree = dir.at("tree");
    r.package.name = name;
    r.package.version = version(versionText);
    r.package.buildTime = 1700000000;
    r.ed25519Key = edKey;
    r.legacyKey = legacyKey;
    return r;
  }

  // Returns the output path even when the build fails, so callers continue with the failure
  // already recorded.
  std::string build(const BuildRequest& r) {
    std::string error;
    EXPECT_TRUE(buildPackage(r, &error)) << error;
    return r.output;
  }

  // Works on a copy of the fixture's options, so secure affects only this call; text receives the
  // verifier's full report.
  bool verifies(const std::string& path, bool secure, std::string* text) {
    VerifyOptions options = verify;
    options.secure = secure;
    std::ostringstream out;
    const bool ok = verifyPackageFile(path, options, out);
    *text = out.str();
    return ok;
  }

  // Runs orpkg in-process with captured streams and returns its exit status.
  int orpkg(const CommandArgs& args, std::string* out = nullptr,
            std::string* err = nullptr) {
    std::ostringstream o, e;
    const int status = runOrpkg(args, o, e);
    if (out != nullptr) *out = o.str();
    if (err != nullptr) *err = e.str();
    return status;
  }

  // Must be declared before the paths below, since SetUp builds them from it.
  ScratchDir dir;
  std::string edKey;
  std::string legacyKey;
  // Public keys and override flag shared by every verification in the fixture.
  VerifyOptions verify;
};

// Sets every optional field and checks that the part order and each value survive the installer's
// reader.
TEST_F(OrpkgTest, PackageReadsBackFieldForField) {
  BuildRequest r = request("router", "7.1beta3");
  Package& p = r.package;
  p.flags = kFlagBootImage;
  p.text24 = "twenty-four";
  p.architecture = "powerpc";
  p.text2 = "text two";
  p.note = "a note";
  p.depends = {{"system", version("6.45"), version("7.2"), 0}};
  p.provides = {{"routing", version("1.0"), 0, -3}, {"dns", 0, 0, 7}};
  p.conflicts = {{"oldrouter", 0, version("6.0"), 0}};
  p.storedAsImage = true;
  r.cpuClasses["bin/tool"] = 3;
  const std::string path = build(r);

  // With SHA-256 the digest selector comes first, the signature is always last, and the image part
  // sits just before the archive.
  EXPECT_EQ(typesOf(partsOf(path)),
            (std::vector<int32_t>{kPartDigestSelector, kPartHeader, kPartText24,
                                  kPartArchitecture, kPartText2, kPartNote,
                                  kPartDepends, kPartProvides, kPartConflicts,
                                  kPartImage, kPartArchive, kPartSignature}));

  // As the download scan reads it.
  std::istringstream file(readFile(path));
  PackageReader reader(file, true, nullptr);
  EXPECT_EQ(reader.magic(), kPackageMagic);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(reader.totalLength(), static_cast<uint32_t>(st.st_size));
  // Parts not in the wanted list are skipped: kPartBundleHeader is absent here, and the digest
  // selector is not asked for.
  reader.wantParts({kPartBundleHeader, kPartHeader, kPartText24,
                    kPartArchitecture, kPartText2, kPartNote, kPartDepends,
                    kPartProvides, kPartConflicts, kPartImage, kPartArchive});
  // The digest selector was skipped, so the header is the first part returned.
  ASSERT_EQ(reader.nextPart(), kPartHeader);
  Package back;
  ASSERT_TRUE(readPackageHeader(reader, &back));
  EXPECT_EQ(back.name, "router");
  EXPECT_EQ(back.version, version("7.1beta3"));
  EXPECT_EQ(back.buildTime, 1700000000u);
  EXPECT_EQ(back.flags, kFlagBootImage);
  EXPECT_EQ(back.text24, "twenty-four");
  EXPECT_EQ(back.architecture, "powerpc");
  EXPECT_EQ(back.text2, "text two");
  EXPECT_EQ(back.note, "a note");
  EXPECT_FALSE(back.isBundle);
  EXPECT_TRUE(back.storedAsImage);
  auto same = [](const std::vector<Dependency>& a,
                 const std::vector<Dependency>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].name != b[i].name || a[i].minVersion != b[i].minVersion ||
          a[i].maxVersion != b[i].maxVersion || a[i].order != b[i].order) {
        return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(same(back.depends, p.depends));
  EXPECT_TRUE(same(back.provides, p.provides));
  EXPECT_TRUE(same(back.conflicts, p.conflicts));

  // The archive: every tree entry in sorted walk order, types and modes
  // kept, the processor class on the one file it was asked for.
  ASSERT_EQ(reader.partType(), kPartImage);
  // readPackageHeader has already consumed the text and dependency parts and left the reader on
  // the image part, which the preceding assert confirms.
  ASSERT_EQ(reader.nextPart(), kPartArchive);
  // Sorted walk order puts "bin/link" before "bin/tool" and "empty" between "bin" and "etc"; the
  // symbolic link has mode 0120777.
  const std::vector<Record> expected = {
      {040755, 0, "bin", ""},
      {0120777, 0, "bin/link", "tool"},
      {0100755, 3, "bin/tool", "#!/bin/sh\necho tool\n"},
      {0100644, 0, "empty", ""},
      {040755, 0, "etc", ""},
      {0100640, 0, "etc/conf", "key=value\n"},
      {040755, 0, "lib", ""},
      {0100644, 0, "lib/a.so", std::string(70000, 'x')},
      {040700, 0, "var", ""},
  };
  // Directory and file modes depend on the umask the tree was made with.
  std::vector<Record> records = readRecords(reader);
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < records.size(); ++i) {
    Record want = expected[i];
    // These entries got their modes from the umask, so the expected mode is taken from lstat; the
    // low 16 bits hold type and permissions, for example 040755.
    if (want.name == "bin" || want.name == "etc" || want.name == "lib" ||
        want.name == "empty" || want.name == "lib/a.so") {
      struct stat entry;
      ASSERT_EQ(lstat(dir.at("tree/" + want.name).c_str(), &entry), 0);
      want.mode = entry.st_mode & 0xFFFF;
    }
    EXPECT_EQ(records[i], want) << "record " << i;
  }
}

// SHA-1, legacy-only signing and an unrecorded package leave just the three parts that are always
// written.
TEST_F(OrpkgTest, DefaultsLeaveOptionalPartsOut) {
  BuildRequest r = request("plain", "1.0");
  r.sha256 = false;
  r.signMode = SignMode::kLegacy;
  r.unrecorded = true;
  const std::string path = build(r);
  const std::vector<PartInfo> parts = partsOf(path);
  EXPECT_EQ(typesOf(parts),
            (std::vector<int32_t>{kPartHeader, kPartArchive, kPartSignature}));
  // The header payload is 36 bytes and a legacy-only signature is 68 bytes.
  EXPECT_EQ(parts[0].length, 36u);
  EXPECT_EQ(parts[2].length, 68u);
  std::istringstream file(readFile(path));
  PackageReader reader(file, false, nullptr);
  // An unrecorded package carries its own magic in place of kPackageMagic.
  EXPECT_EQ(reader.magic(), kUnrecordedMagic);
  reader.wantParts({kPartHeader});
  reader.nextPart();
  Package back;
  ASSERT_TRUE(readPackageHeader(reader, &back));
  // Without a chosen architecture the header records "i386", and the image flag stays off.
  EXPECT_EQ(back.architecture, "i386");
  EXPECT_FALSE(back.storedAsImage);
}

// One signing scenario: how the package is built, whether the device is secured, the expected
// acceptance, and a fragment the report must contain.
struct SigningCase {
  const char* label;
  SignMode mode;
  bool sha256;
  const char* name;
  const char* version;
  bool secure;
  bool accepted;
  const char* verdict;
};

TEST_F(OrpkgTest, VerdictForEverySigningChoice) {
  // As the table states it: legacy-only packages pass at 6.46.8 and 7.1beta3 but fail at 6.46.9
  // and 7.1beta4, "branding" also passes at 6.46.9, nothing legacy-only passes on a secured
  // device, and an Ed25519 signature passes in every case.
  const SigningCase cases[] = {
      {"ed25519", SignMode::kEd25519, true, "app", "7.2", false, true,
       "Ed25519 valid"},
      {"ed25519 on a secured device", SignMode::kEd25519, true, "app", "7.2",
       true, true, "Ed25519 valid"},
      {"both, version outside the legacy ranges", SignMode::kBoth, true, "app",
       "6.46.9", false, true, "Ed25519 valid"},
      {"both on a secured device", SignMode::kBoth, true, "app", "6.46.8", true,
       true, "Ed25519 valid"},
      {"legacy sha256 at 6.46.8", SignMode::kLegacy, true, "app", "6.46.8",
       false, true, "legacy valid, allowed for app 6.46.8"},
      {"legacy sha1 at 6.46.8", SignMode::kLegacy, false, "app", "6.46.8",
       false, true, "legacy valid, allowed for app 6.46.8"},
      {"legacy at 7.1beta3", SignMode::kLegacy, true, "app", "7.1beta3", false,
       true, "legacy valid, allowed"},
      {"legacy at 6.46.9", SignMode::kLegacy, false, "app", "6.46.9", false,
       false, "legacy valid but not allowed for app 6.46.9"},
      {"legacy above 7.1beta3", SignMode::kLegacy, true, "app", "7.1beta4",
       false, false, "legacy valid but not allowed"},
      {"legacy branding at 6.46.9", SignMode::kLegacy, true, "branding",
       "6.46.9", false, true, "legacy valid, allowed for branding 6.46.9"},
      {"legacy on a secured device", SignMode::kLegacy, true, "app", "6.46.8",
       true, false, "not allowed for app 6.46.8 on a secured device"},
      {"legacy branding on a secured device", SignMode::kLegacy, true,
       "branding", "6.40", true, false, "on a secured device"},
  };
  for (const SigningCase& c : cases) {
    SCOPED_TRACE(c.label);
    BuildRequest r = request(c.name, c.version);
    r.signMode = c.mode;
    r.sha256 = c.sha256;
    const std::string path = build(r);
    const std::vector<PartInfo> parts = partsOf(path);
    ASSERT_FALSE(parts.empty());
    // The first part is 25 (digest selector) with SHA-256 and 1 (package header) with SHA-1, as
    // the inspect output below also names them.
    EXPECT_EQ(parts.front().type, c.sha256 ? 25 : 1);
    // The signature part has 132 bytes for Ed25519 alone and for both signatures, and 68 bytes for
    // legacy only.
    EXPECT_EQ(parts.back().length, c.mode == SignMode::kLegacy ? 68u : 132u);
    std::string text;
    EXPECT_EQ(verifies(path, c.secure, &text), c.accepted) << text;
    EXPECT_NE(text.find(c.verdict), std::string::npos) << text;
  }
}

// A copy of a package file with one change.
using Mutation = void (*)(std::string* bytes, const std::vector<PartInfo>&);

// Toggles the lowest bit of one byte, the smallest possible change.
void flipAt(std::string* bytes, size_t at) { (*bytes)[at] ^= 0x01; }

TEST_F(OrpkgTest, TamperedPackagesAreRejected) {
  const struct {
    const char* label;
    Mutation mutate;
    const char* verdict;
  } cases[] = {
      {"name byte in the header record",
       [](std::string* b, const std::vector<PartInfo>& p) {
         // offset + 6 is the first payload byte of the part, which the label calls the name byte.
         flipAt(b, findPart(p, kPartHeader)->offset + 6);
       },
       "rejected"},
      {"build time in the header record",
       [](std::string* b, const std::vector<PartInfo>& p) {
         flipAt(b, findPart(p, kPartHeader)->offset + 6 + 20);
       },
       "rejected"},
      {"architecture text",
       [](std::string* b, const std::vector<PartInfo>& p) {
         flipAt(b, findPart(p, kPartArchitecture)->offset + 6);
       },
       "rejected"},
      {"type of the architecture part (now an unknown part)",
       [](std::string* b, const std::vector<PartInfo>& p) {
         (*b)[findPart(p, kPartArchitecture)->offset] = 99;
       },
       "rejected"},
      {"last compressed byte of the archive",
       [](std::string* b, const std::vector<PartInfo>& p) {
         const PartInfo* a = findPart(p, kPartArchive);
         // The last payload byte of the part, at offset + 6 + length - 1.
         flipAt(b, a->offset + 6 + a->length - 1);
       },
       "rejected"},
      {"byte in the middle of the archive",
       [](std::string* b, const std::vector<PartInfo>& p) {
         const PartInfo* a = findPart(p, kPartArchive);
         flipAt(b, a->offset + 6 + a->length / 2);
       },
       "rejected"},
      {"signature cut short at the end of the file",
       [](std::string* b, const std::vector<PartInfo>&) {
         // Dropping the last 10 bytes leaves the signature part shorter than its declared length.
         b->resize(b->size() - 10);
       },
       "rejected (signature cut short)"},
      {"signature part of 40 bytes",
       [](std::string* b, const std::vector<PartInfo>& p) {
         const PartInfo* s = findPart(p, kPartSignature);
         // Cuts the payload to 40 bytes and writes 40 into header bytes 2 and 3, so only the
         // declared size is wrong.
         b->resize(s->offset + 6 + 40);
         (*b)[s->offset + 2] = 40;
         (*b)[s->offset + 3] = 0;
       },
       "rejected (signature part of 40 bytes)"},
      {"Ed25519 half changed, legacy half zero",
       [](std::string* b, const std::vector<PartInfo>& p) {
         // The default request signs with Ed25519 only; per the label, byte 100 of the signature
         // payload is in the Ed25519 half.
         flipAt(b, findPart(p, kPartSignature)->offset + 6 + 100);
       },
       "rejected (no valid signature)"},
  };
  BuildRequest r = request("victim", "7.5");
  r.package.architecture = "powerpc";
  const std::string path = build(r);
  const std::string original = readFile(path);
  const std::vector<PartInfo> parts = partsOf(path);
  std::string text;
  // The unmodified package must verify, so each later rejection comes from its mutation alone.
  ASSERT_TRUE(verifies(path, false, &text)) << text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from the unmodified bytes so mutations never add up.
    std::string bytes = original;
    c.mutate(&bytes, parts);
    const std::string changed = dir.at("changed.orp");
    // The same file is rewritten each round; writeFile truncates it first.
    ASSERT_TRUE(writeFile(changed, bytes));
    EXPECT_FALSE(verifies(changed, false, &text));
    EXPECT_NE(text.find(c.verdict), std::string::npos) << text;
  }
}

TEST_F(OrpkgTest, LegacyCheckFallsBackWhenEd25519HalfIsWrong) {
  // With both signatures, a broken Ed25519 half leaves the legacy half to
  // decide, under the legacy policy.
  for (const char* v : {"6.46.8", "6.46.9"}) {
    SCOPED_TRACE(v);
    BuildRequest r = request("both", v);
    r.signMode = SignMode::kBoth;
    const std::string path = build(r);
    std::string bytes = readFile(path);
    flipAt(&bytes, bytes.size() - 1);  // last byte of the Ed25519 signature
    ASSERT_TRUE(writeFile(path, bytes));
    std::string text;
    // 6.46.8 lies inside the legacy ranges of the signing table and 6.46.9 does not.
    const bool allowed = std::string(v) == "6.46.8";
    EXPECT_EQ(verifies(path, false, &text), allowed) << text;
    EXPECT_NE(text.find(allowed ? "legacy valid, allowed" : "not allowed"),
              std::string::npos)
        << text;
  }
}

// Builds twice to different paths and compares the bytes, so neither the output path nor the
// signing mode adds variation.
TEST_F(OrpkgTest, SameInputsGiveTheSameBytes) {
  for (SignMode mode :
       {SignMode::kEd25519, SignMode::kLegacy, SignMode::kBoth}) {
    BuildRequest r = request("same", "6.46.8");
    r.signMode = mode;
    r.package.note = "n";
    const std::string first = readFile(build(r));
    r.output = dir.at("again.orp");
    EXPECT_EQ(readFile(build(r)), first);
  }
  // And a different build time gives different bytes.
  BuildRequest r = request("same", "6.46.8");
  const std::string first = readFile(build(r));
  // One second more must change the bytes, which shows the equality above is not trivial.
  r.package.buildTime += 1;
  EXPECT_NE(readFile(build(r)), first);
}

TEST_F(OrpkgTest, BuildTimeFromSourceDateEpoch) {
  const std::string out = dir.at("epoch.orp");
  // Unset before the assert, so a failure cannot leave the variable set for later tests.
  setenv("SOURCE_DATE_EPOCH", "1234567890", 1);
  const int status = orpkg({"build", "-o", out, "--name", "epoch", "--version",
                            "1.0", "--key", edKey, dir.at("tree")});
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(status, kExitOk);
  PartWalk walk(out);
  // SHA-256 is on by default here, so the digest selector comes before the header.
  ASSERT_EQ(walk.reader().nextPart(), kPartDigestSelector);
  ASSERT_EQ(walk.reader().nextPart(), kPartHeader);
  HeaderRecord record;
  ASSERT_TRUE(walk.readHeaderRecord(&record));
  EXPECT_EQ(record.buildTime, 1234567890u);
}

TEST_F(OrpkgTest, BundleReadsBackAndVerifies) {
  BuildRequest a = request("alpha", "6.40");
  a.signMode = SignMode::kLegacy;
  a.sha256 = false;  // a SHA-1 member must come before any SHA-256 member
  BuildRequest b = request("beta", "7.3");
  b.package.depends = {{"alpha", 0, 0, 0}};
  const std::string pa = build(a);
  const std::string pb = build(b);
  const std::string out = dir.at("set.zmb");
  std::string err;
  // --member-list and --image add the member list and image parts expected below; --build-time
  // fixes the bundle's own time.
  ASSERT_EQ(orpkg({"bundle", "-o", out, "--name", "set", "--version", "7.3",
                   "--build-time", "99", "--member-list", "--image", pa, pb},
                  nullptr, &err),
            kExitOk)
      << err;

  const std::string bytes = readFile(out);
  FileHeader header;
  ASSERT_TRUE(decodeFileHeader(bytes.data(), bytes.size(), &header));
  // The header length excludes the header itself, so the total size is length plus
  // kFileHeaderSize.
  EXPECT_EQ(header.length + kFileHeaderSize, bytes.size());
  // Each member's parts, signature included, are copied byte for byte.
  for (const std::string& member : {pa, pb}) {
    const std::string m = readFile(member);
    // substr(8) skips the member's own 8-byte file header; the first part starts at 8, as the
    // inspect output below shows.
    EXPECT_NE(bytes.find(m.substr(8)), std::string::npos) << member;
  }
  // Bundle header, image and member list, then each member's parts in argument order: alpha with
  // SHA-1 has no digest selector, beta has one.
  EXPECT_EQ(typesOf(partsOf(out)),
            (std::vector<int32_t>{
                kPartBundleHeader, kPartImage, kPartMemberList, kPartHeader,
                kPartArchive, kPartSignature, kPartDigestSelector, kPartHeader,
                kPartDepends, kPartArchive, kPartSignature}));

  // As the stream install reads it.
  std::istringstream file(readFile(out));
  PackageReader reader(file, true, nullptr);
  reader.wantParts(streamInstallPartTypes());
  ASSERT_EQ(reader.nextPart(), kPartBundleHeader);
  Package bundle;
  ASSERT_TRUE(readPackageHeader(reader, &bundle));
  EXPECT_TRUE(bundle.isBundle);
  EXPECT_EQ(bundle.name, "set");
  EXPECT_EQ(bundle.version, version("7.3"));
  EXPECT_EQ(bundle.buildTime, 99u);
  EXPECT_TRUE(bundle.storedAsImage);
  EXPECT_EQ(reader.nextPart(), kPartMemberList);
  std::vector<Dependency> names;
  // The member list reads as a dependency list whose names follow the argument order.
  ASSERT_TRUE(readDependencyList(reader, &names));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].name, "alpha");
  EXPECT_EQ(names[1].name, "beta");

  std::string text;
  EXPECT_TRUE(verifies(out, false, &text)) << text;
  EXPECT_NE(text.find("package alpha 6.40: legacy valid, allowed"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("package beta 7.3: Ed25519 valid"), std::string::npos)
      << text;
  // On a secured device the legacy-only member sinks the bundle.
  EXPECT_FALSE(verifies(out, true, &text));
  EXPECT_NE(text.find("alpha 6.40: legacy valid but not allowed"),
            std::string::npos)
      << text;

  // Rebuilt from the same members, the bundle is the same.
  const std::string again = dir.at("again.zmb");
  ASSERT_EQ(orpkg({"bundle", "-o", again, "--name", "set", "--version", "7.3",
                   "--build-time", "99", "--member-list", "--image", pa, pb}),
            kExitOk);
  // Same members, name, version and build time give the same bytes.
  EXPECT_EQ(readFile(again), bytes);
}

// Each bad member list must fail with its error and leave no output file behind.
TEST_F(OrpkgTest, BundleRefusesMembersTheInstallerCouldNotTake) {
  BuildRequest sha1 = request("old", "6.40");
  sha1.signMode = SignMode::kLegacy;
  sha1.sha256 = false;
  const std::string pOld = build(sha1);
  const std::string pNew = build(request("new", "7.3"));
  BuildRequest unrec = request("loose", "7.3");
  unrec.unrecorded = true;
  const std::string pLoose = build(unrec);
  const std::string bundle = dir.at("inner.zmb");
  // A valid bundle to offer as a member in the nesting case.
  ASSERT_EQ(orpkg({"bundle", "-o", bundle, "--name", "inner", "--version",
                   "1.0", pNew}),
            kExitOk);
  // Readable but without a package header, unlike missing.orp, which cannot be read at all.
  ASSERT_TRUE(writeFile(dir.at("junk.orp"), "not a package"));
  const struct {
    CommandArgs members;
    const char* error;
  } cases[] = {
      {{pNew, pOld}, "cannot follow a SHA-256 member"},
      {{pNew, pNew}, "two members are named new"},
      {{bundle}, "bundles do not nest"},
      {{pLoose}, "unrecorded"},
      {{dir.at("junk.orp")}, "not a package file"},
      {{dir.at("missing.orp")}, "cannot read member"},
  };
  for (const auto& c : cases) {
    CommandArgs args = {"bundle",    "-o", dir.at("out.zmb"), "--name", "outer",
                        "--version", "1.0"};
    args.insert(args.end(), c.members.begin(), c.members.end());
    std::string err;
    EXPECT_EQ(orpkg(args, nullptr, &err), kExitFailure) << c.error;
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    // Failed bundles leave no partial file, so the shared output path stays absent for the next
    // case.
    EXPECT_FALSE(fileExists(dir.at("out.zmb"))) << c.error;
  }
  std::string err;
  // A member may not share the bundle's own name.
  EXPECT_EQ(orpkg({"bundle", "-o", dir.at("out.zmb"), "--name", "new",
                   "--version", "1.0", pNew},
                  nullptr, &err),
            kExitFailure);
  EXPECT_NE(err.find("bundle's own name"), std::string::npos) << err;
}

// Checks each case's exit status and error text, requires failures to print exactly one line, and
// requires err.orp never to be created.
TEST_F(OrpkgTest, CommandLineErrorsAreOneLine) {
  const std::string out = dir.at("err.orp");
  const std::string tree = dir.at("tree");
  // A FIFO in its own tree triggers the file-type error without touching the shared tree.
  ASSERT_TRUE(writeFile(dir.at("fifotree/x"), ""));
  ASSERT_EQ(mkfifo(dir.at("fifotree/pipe").c_str(), 0600), 0);
  const struct {
    CommandArgs args;
    int status;
    const char* error;
  } cases[] = {
      {{}, kExitUsage, "usage: orpkg"},
      {{"frobnicate"}, kExitUsage, "unknown command"},
      {{"build", "--bogus"}, kExitUsage, "unknown option --bogus"},
      {{"build", "--name", "a", "--version", "1.0", tree},
       kExitUsage,
       "-o OUT.orp is missing"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0"},
       kExitUsage,
       "TREE directory is missing"},
      {{"build", "-o", out, "--name", "a", "--name", "b", "--version", "1.0",
        tree},
       kExitUsage,
       "--name given twice"},
      {{"build", "-o", out, "--name", "a", "--version"},
       kExitUsage,
       "--version needs a value"},
      {{"build", "-o", out, "--name", "seventeen-bytes-x", "--version", "1.0",
        "--key", edKey, tree},
       kExitFailure,
       "longer than 16 bytes"},
      {{"build", "-o", out, "--name", "a", "--version", "6.x", tree},
       kExitFailure,
       "bad version \"6.x\""},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--depends",
        "system:6.x", tree},
       kExitFailure,
       "--depends: bad lowest version"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--provides",
        "x:1.0:2.0:1:9", tree},
       kExitFailure,
       "too many fields"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--build-time",
        "-5", tree},
       kExitFailure,
       "bad --build-time"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key", edKey,
        dir.at("nowhere")},
       kExitFailure,
       "cannot read tree"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key", edKey,
        dir.at("tree/empty")},
       kExitFailure,
       "not a directory"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key", edKey,
        dir.at("fifotree")},
       kExitFailure,
       "not a regular file, directory or symbolic link"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", tree},
       kExitFailure,
       "--key FILE is needed"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key",
        dir.at("nokey"), tree},
       kExitFailure,
       "cannot use key"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key",
        legacyKey, tree},
       kExitFailure,
       "cannot use key"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--sign",
        "legacy", tree},
       kExitFailure,
       "--legacy-key FILE is needed"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key", edKey,
        "--digest", "sha1", tree},
       kExitFailure,
       "needs --digest sha256"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--sign", "rsa",
        tree},
       kExitFailure,
       "bad --sign"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key", edKey,
        "--cpu-class", "bin/nothere=2", tree},
       kExitFailure,
       "no regular file bin/nothere"},
      {{"build", "-o", out, "--name", "a", "--version", "1.0", "--key", edKey,
        "--cpu-class", "bin/tool=5", tree},
       kExitFailure,
       "bad processor class"},
      {{"build", "-o", dir.at("no/such/dir/x.orp"), "--name", "a", "--version",
        "1.0", "--key", edKey, tree},
       kExitFailure,
       "cannot create"},
      {{"bundle", "-o", out, "--name", "b", "--version", "1.0"},
       kExitUsage,
       "at least one member"},
      {{"inspect", dir.at("tree/etc/conf")},
       kExitFailure,
       "is not a package file"},
      {{"inspect", dir.at("nowhere")}, kExitFailure, "cannot read"},
      {{"verify", "--pubkey", "abcd", dir.at("x")},
       kExitFailure,
       "--pubkey needs 64 hex digits"},
      {{"verify"}, kExitUsage, "usage: orpkg verify"},
      {{"keygen"}, kExitUsage, "usage: orpkg keygen"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::string stdoutText, err;
    EXPECT_EQ(orpkg(c.args, &stdoutText, &err), c.status);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    if (c.status == kExitFailure) {
      // Only failures must be a single line; usage errors may print more text.
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Every case names err.orp or nothing, so any case that wrote it would be caught.
    EXPECT_FALSE(fileExists(out));
  }
}

TEST_F(OrpkgTest, HelpForEveryCommand) {
  for (const char* command :
       {"build", "bundle", "inspect", "verify", "keygen"}) {
    std::string out;
    EXPECT_EQ(orpkg({command, "--help"}, &out), kExitOk) << command;
    // rfind with position 0 only matches at the start, so this checks that the help begins with
    // the usage line.
    EXPECT_EQ(out.rfind(std::string("usage: orpkg ") + command, 0), 0u) << out;
  }
  std::string out;
  // The top-level help must mention every command.
  EXPECT_EQ(orpkg({"--help"}, &out), kExitOk);
  for (const char* command :
       {"build", "bundle", "inspect", "verify", "keygen"}) {
    EXPECT_NE(out.find(command), std::string::npos);
  }
}

// Checks key lines of the report: part offsets, decoded header fields, dependency ranges, archive
// records and the signature summary.
TEST_F(OrpkgTest, InspectDescribesPartsAndRecords) {
  BuildRequest r = request("shown", "6.46.8");
  r.package.architecture = "powerpc";
  r.package.depends = {{"system", version("6.40"), 0, 0}};
  r.cpuClasses["bin/tool"] = 2;
  const std::string path = build(r);
  std::string out;
  ASSERT_EQ(orpkg({"inspect", path}, &out), kExitOk);
  // Header at 14 is 8 plus the selector's 6-byte part header and 0-byte payload; the tool record
  // shows class 2 and 20 data bytes, and the link shows 4 bytes for "tool".
  for (const char* line : {
           "magic 0xBAD0F11E (package)",
           "part 25 (digest selector) at 8, 0 bytes",
           "part 1 (package header) at 14, 36 bytes",
           "name \"shown\"",
           "version 6.46.8 (0x062e6608)",
           "built 2023-11-14 22:13:20 UTC (1700000000)",
           "\"powerpc\"",
           "system  min 6.40 (0x06286600)  max any  order 0",
           "0100755  2    20          bin/tool",
           "0120777  0    4           bin/link -> tool",
           "9 record(s)",
           "legacy and Ed25519 signatures",
           "summary: 1 package(s)\n",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

// keygen writes the key files and prints compiler defines carrying each public key in hex.
TEST_F(OrpkgTest, KeygenKeysSignPackagesThatVerify) {
  const std::string prefix = dir.at("fresh");
  std::string out;
  ASSERT_EQ(orpkg({"keygen", "-o", prefix}, &out), kExitOk);
  const size_t ed = out.find("-DINSTALLER_SIGNING_PUBLIC_KEY=");
  const size_t legacy = out.find("-DINSTALLER_LEGACY_PUBLIC_KEY=");
  ASSERT_NE(ed, std::string::npos) << out;
  ASSERT_NE(legacy, std::string::npos) << out;
  // 31 and 30 are the lengths of the two define prefixes, so each substring is exactly the 64 hex
  // digits that follow.
  const std::string edHex = out.substr(ed + 31, 64);
  const std::string legacyHex = out.substr(legacy + 30, 64);
  struct stat st;
  ASSERT_EQ(stat((prefix + ".ed25519.key").c_str(), &st), 0);
  // The key file must be readable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  BuildRequest r = request("fresh", "6.46.8");
  r.signMode = SignMode::kBoth;
  r.ed25519Key = prefix + ".ed25519.key";
  r.legacyKey = prefix + ".legacy.key";
  const std::string path = build(r);
  std::string text;
  // The printed keys given on the command line must accept a package signed with the new key
  // files.
  ASSERT_EQ(
      orpkg({"verify", "--pubkey", edHex, "--legacy-pubkey", legacyHex, path},
            &text),
      kExitOk)
      << text;
  EXPECT_NE(text.find("Ed25519 valid"), std::string::npos) << text;
  // Against the development keys neither signature holds.
  EXPECT_FALSE(verifies(path, false, &text));
  // An existing key is not replaced by accident.
  EXPECT_EQ(orpkg({"keygen", "-o", prefix}), kExitFailure);
}

}  // namespace
