/*
 * Builds packages with a writer and keys derived from fixed texts, signs their digest with a
 * 68-byte legacy signature and a 64-byte Ed25519 signature after it, then reads them back the way
 * an installation does and runs verifySignature at the signature part. The cases cover which
 * versions and names legacy signatures are allowed for, how the signature part's length decides
 * which halves are read, files cut off inside that part, single flipped bits in digested bytes,
 * and the secure marker inside a private device root. SignatureTest skips unless the built-in
 * public keys are the development keys and no marker is present.
 */
#include "package/signature.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "package/signing_keys.h"
#include "repo/package.h"
#include "support/device_root.h"
#include "tools/package_writer.h"
#include "tools/signer.h"

namespace {

// Version codes for the cases below: the policy test admits legacy signatures at k6_46_8 and
// refuses them at k6_46_9.
constexpr uint32_t k6_46_8 = 0x062E6608;
constexpr uint32_t k6_46_9 = 0x062E6609;
constexpr uint32_t k7_2 = 0x07026600;  // no legacy signatures for this one

// Public keys that developmentKeys' secrets correspond to, in hex; SetUp compares the built-in
// keys against these, because signatures made here verify only when they match.
const char kDevEd25519Public[] =
    "e41c77f70312e89400d5fe0e934f2b0d8bac5dd4eb0735bf286cb7ce12df93df";
const char kDevLegacyPublic[] =
    "edbca5f723981b7b94c8bd23e2fa46b3a09b7cd0b7a5b4bf0d3bda7b92845321";

// Only the name and version are set, which is all the policy cases vary.
Package packageNamed(const std::string& name, uint32_t version) {
  Package p(name);
  p.version = version;
  return p;
}

// Each allowed window is checked one code below its start and at its start. The name "branding" is
// allowed at every version, while "Branding" and "branding2" are not, so the name must match
// exactly.
TEST(LegacyPolicyTest, VersionRanges) {
  struct Case {
    const char* name;
    uint32_t version;
    bool allowed;
  } cases[] = {
      {"tool", 0, true},
      {"tool", 0x062E6608, true},   // 6.46.8
      {"tool", 0x062E6609, false},  // 6.46.9
      {"tool", 0x062EFFFF, false},  // just below the first 6.47 code
      {"tool", 0x062F0000, true},   // lowest 6.47 code
      {"tool", 0x062F6600, true},   // 6.47
      {"tool", 0x06306600, true},   // 6.48
      {"tool", 0x06306601, false},  // 6.48.1
      {"tool", 0x06FFFFFF, false},  // just below the first 7.0 code
      {"tool", 0x07000000, true},   // lowest 7.0 code
      {"tool", 0x07006600, true},   // 7.0
      {"tool", 0x07016203, true},   // 7.1beta3
      {"tool", 0x07016204, false},  // 7.1beta4
      {"tool", 0xFFFFFFFF, false},
      {"branding", 0x07016204, true},
      {"branding", 0xFFFFFFFF, true},
      {"Branding", 0x07016204, false},
      {"branding2", 0x07016204, false},
  };
  for (const Case& c : cases) {
    const Package p = packageNamed(c.name, c.version);
    EXPECT_EQ(c.allowed, legacyVersionAllowed(p))
        << c.name << " " << std::hex << c.version;
    // Without the marker legacyAllowed must agree with the version policy; with it,
    // SecureMarkerRefusesLegacyOnly covers the difference.
    if (!secureMarkerPresent()) {
      EXPECT_EQ(c.allowed, legacyAllowed(p));
    }
  }
}

// How a signature half is filled: signed correctly, signed and then one bit flipped, or left all
// zero bytes.
enum class Half { kGood, kBad, kZero };

struct Fixture {
  bool sha256 = true;
  uint32_t partLength = 132;
  // A value of 0 or more ends the file inside the signature part, and build then also leaves out
  // the trailing architecture part.
  int written = -1;  // signature bytes actually in the file; -1: partLength
  Half ed25519 = Half::kGood;
  Half legacy = Half::kGood;
  std::string name = "tool";
  uint32_t version = k6_46_8;
};

// Offsets of a few digested bytes in a built package.
struct Built {
  // Offsets into bytes, each inside the digested region, that
  // AnyDigestedByteChangedFailsBothSchemes flips one at a time.
  std::string bytes;
  size_t nameByte = 0;
  size_t metadataByte = 0;
  size_t unknownTypeByte = 0;
  size_t unknownContentByte = 0;
  size_t archiveByte = 0;
};

// Hashing fixed texts with SHA-256 gives the same key material on every run, so the public keys
// always equal the constants above.
void developmentKeys(uint8_t seed[32], uint8_t legacySecret[32]) {
  const char* edText = "installer development ed25519 key";
  const char* legacyText = "installer development legacy key";
  EVP_Digest(edText, std::strlen(edText), seed, nullptr, EVP_sha256(), nullptr);
  uint8_t raw[32];
  EVP_Digest(legacyText, std::strlen(legacyText), raw, nullptr, EVP_sha256(),
             nullptr);
  ASSERT_TRUE(legacySecretFromBytes(raw, legacySecret));
}

// A package: optional digest selector, header, architecture, an unknown part,
// a file archive, the signature part, and the one part still allowed after
// it (an architecture part holding "x").
Built build(const Fixture& f) {
  uint8_t seed[32], legacySecret[32];
  developmentKeys(seed, legacySecret);

  Built built;
  std::stringbuf out;
  PackageWriter w(&out);
  // Without the digest selector part the package is digested with SHA-1, which the kSha1 cases
  // rely on.
  if (f.sha256) w.writePart(kPartDigestSelector, "");
  built.nameByte = w.bytesWritten() + 6;
  w.writeHeaderPart(kPartHeader, f.name, f.version, 1000, 0);
  built.metadataByte = w.bytesWritten() + 6;
  w.writeTextPart(kPartArchitecture, "powerpc");
  built.unknownTypeByte = w.bytesWritten();
  built.unknownContentByte = w.bytesWritten() + 6 + 2;
  w.writePart(77, "opaque");
  std::stringbuf archive;
  {
    ArchiveWriter files(&archive);
    FileRecord record;
    record.name = "bin/tool";
    files.addBytes(record, std::string(300, 'z') + "tool body");
    files.finish();
  }
  built.archiveByte = w.bytesWritten() + 6 + archive.str().size() / 2;
  w.writePart(kPartArchive, archive.str());

  // The digest is finished after the signature part begins but before its content is written, so
  // the signature bytes lie outside what they sign.
  w.beginPart(kPartSignature, f.partLength);
  const std::vector<uint8_t> digest = w.finishDigest();

  // Bytes not covered by a signature half stay as filler; for example a 100-byte part gets 68
  // legacy bytes and 32 filler bytes, which verification leaves unread (remainingAfter 32).
  std::string content(f.partLength, '\x5A');
  // Parts too short for the legacy signature hold only filler.
  if (f.partLength >= kLegacySignatureLength) {
    uint8_t legacy[68] = {};
    if (f.legacy != Half::kZero)
      legacySign(legacySecret, digest.data(), legacy);
    if (f.legacy == Half::kBad) legacy[40] ^= 0x08;
    content.replace(0, 68, reinterpret_cast<const char*>(legacy), 68);
  }
  // Ed25519 is written only when the part reaches kFullSignatureLength; at 131 bytes the part
  // still has the legacy half alone.
  if (f.partLength >= kFullSignatureLength) {
    // Over the digest as the installer holds it: a SHA-1 digest is followed
    // by zero bytes in a fresh digest area.
    uint8_t message[32] = {}, ed[64] = {};
    // A 20-byte SHA-1 digest is copied with 12 zero bytes after it, matching the digest area the
    // installer holds.
    std::memcpy(message, digest.data(),
                digest.size() < 32 ? digest.size() : 32);
    if (f.ed25519 != Half::kZero) ed25519Sign(seed, message, 32, ed);
    if (f.ed25519 == Half::kBad) ed[10] ^= 0x01;
    content.replace(68, 64, reinterpret_cast<const char*>(ed), 64);
  }
  // Writing fewer bytes than partLength makes the file end inside the signature part.
  const size_t written = f.written < 0 ? content.size() : f.written;
  w.write(content.data(), written);
  if (f.written < 0) w.writeTextPart(kPartArchitecture, "x");
  w.finish();
  built.bytes = out.str();
  return built;
}

// What check observed: the verdict, the signature bytes left unread, the following part and the
// copy target's contents.
struct Outcome {
  bool accepted = false;
  uint32_t remainingAfter = 0;
  int32_t nextType = 0;
  std::string nextContent;
  std::string copy;
};

// Reads the package the way an installation does and runs the check at the
// signature part.
Outcome check(const std::string& bytes, bool withCopy = false) {
  Outcome outcome;
  std::istringstream in(bytes);
  std::stringbuf copy;
  PackageReader reader(in, true, withCopy ? &copy : nullptr);
  // Only the part types an installation asks for are delivered, so the unknown part 77 is skipped
  // rather than returned.
  reader.wantParts(streamInstallPartTypes());
  reader.nextPart();
  Package package;
  EXPECT_TRUE(readPackageHeader(reader, &package));
  // Moves past architecture, unknown and archive parts until the signature part or the end of the
  // parts.
  while (reader.partType() != kPartSignature && reader.partType() != kNoPart)
    reader.nextPart();
  EXPECT_EQ(kPartSignature, reader.partType());
  if (reader.partType() != kPartSignature) return outcome;

  outcome.accepted = verifySignature(reader, package);
  // Taken before nextPart, which skips whatever verifySignature left of the signature part.
  outcome.remainingAfter = reader.partRemaining();
  outcome.nextType = reader.nextPart();
  // Reading the architecture part confirms the reader stands at its start after the skip.
  if (outcome.nextType == kPartArchitecture) {
    outcome.nextContent.resize(reader.partLength());
    reader.read(&outcome.nextContent[0], reader.partLength());
    reader.nextPart();
  }
  outcome.copy = copy.str();
  return outcome;
}

class SignatureTest : public ::testing::Test {
 protected:
  // Signatures from developmentKeys cannot verify against other built-in keys, and a present
  // marker changes what legacy signatures admit.
  void SetUp() override {
    if (toHex(signingPublicKey.bytes, 32) != kDevEd25519Public ||
        toHex(legacyPublicKey.bytes, 32) != kDevLegacyPublic)
      GTEST_SKIP() << "built with other signing keys than the development keys";
    if (secureMarkerPresent()) GTEST_SKIP() << "this machine has /ram/SECURE";
  }
};

TEST_F(SignatureTest, SchemesLengthsAndPolicy) {
  struct Case {
    const char* label;
    Fixture fixture;
    bool accepted;
    uint32_t remainingAfter;
  };
  auto make = [](bool sha256, uint32_t length, Half ed, Half legacy,
                 const char* name, uint32_t version) {
    Fixture f;
    f.sha256 = sha256;
    f.partLength = length;
    f.ed25519 = ed;
    f.legacy = legacy;
    f.name = name;
    f.version = version;
    return f;
  };
  // kSha1 leaves out the digest selector part.
  const bool kSha256 = true, kSha1 = false;
  const Half G = Half::kGood, B = Half::kBad, Z = Half::kZero;
  // A good Ed25519 half admits any version; with a bad or missing one the legacy half decides
  // under the version policy. remainingAfter shows the halves read: 132 bytes leave 0, 140 leave
  // 8, 67 leave all 67.
  const Case cases[] = {
      {"Ed25519 alone admits any version",
       make(kSha256, 132, G, B, "tool", k7_2), true, 0},
      {"Ed25519 with an empty legacy half",
       make(kSha256, 132, G, Z, "tool", k7_2), true, 0},
      {"bad Ed25519, good legacy, legacy version",
       make(kSha256, 132, B, G, "tool", k6_46_8), true, 0},
      {"bad Ed25519, good legacy, 6.46.9",
       make(kSha256, 132, B, G, "tool", k6_46_9), false, 0},
      {"bad Ed25519, good legacy, branding at 6.46.9",
       make(kSha256, 132, B, G, "branding", k6_46_9), true, 0},
      {"both halves bad", make(kSha256, 132, B, B, "tool", k6_46_8), false, 0},
      {"68-byte legacy over SHA-256", make(kSha256, 68, Z, G, "tool", k6_46_8),
       true, 0},
      {"68-byte legacy at 6.46.9", make(kSha256, 68, Z, G, "tool", k6_46_9),
       false, 0},
      {"68-byte legacy over SHA-1", make(kSha1, 68, Z, G, "tool", k6_46_8),
       true, 0},
      {"68-byte bad legacy", make(kSha1, 68, Z, B, "tool", k6_46_8), false, 0},
      // An Ed25519 signature over a SHA-1 digest and 12 bytes the digest
      // does not define is never tried.
      {"SHA-1 digest, Ed25519 over the padded digest, bad legacy",
       make(kSha1, 132, G, B, "tool", k6_46_8), false, 0},
      {"SHA-1 digest, Ed25519 ignored, good legacy at 7.2",
       make(kSha1, 132, G, G, "tool", k7_2), false, 0},
      {"SHA-1 digest, Ed25519 ignored, good legacy decides",
       make(kSha1, 132, G, G, "tool", k6_46_8), true, 0},
      {"100 bytes are 68 of legacy and a rest",
       make(kSha256, 100, Z, G, "tool", k6_46_8), true, 32},
      {"131 bytes are still legacy only",
       make(kSha256, 131, Z, G, "tool", k7_2), false, 63},
      {"140 bytes: Ed25519 read, 8 left",
       make(kSha256, 140, G, B, "tool", k7_2), true, 8},
      {"67 bytes are too short", make(kSha256, 67, Z, Z, "tool", k6_46_8),
       false, 67},
      {"40 bytes are too short", make(kSha256, 40, Z, Z, "tool", k6_46_8),
       false, 40},
      {"empty signature part", make(kSha256, 0, Z, Z, "tool", k6_46_8), false,
       0},
  };
  for (const Case& c : cases) {
    const Built built = build(c.fixture);
    const Outcome outcome = check(built.bytes, true);
    EXPECT_EQ(c.accepted, outcome.accepted) << c.label;
    EXPECT_EQ(c.remainingAfter, outcome.remainingAfter) << c.label;
    // Whatever was left of the signature part is skipped, and the part after
    // it reads intact.
    EXPECT_EQ(kPartArchitecture, outcome.nextType) << c.label;
    EXPECT_EQ("x", outcome.nextContent) << c.label;
    // The copy target sees the whole file, signature bytes included.
    EXPECT_EQ(built.bytes, outcome.copy) << c.label;
  }
}

// Each case ends the file before the signature part is complete, and verification must refuse it.
TEST_F(SignatureTest, SignaturePartCutShort) {
  struct Case {
    uint32_t partLength;
    int written;
  } cases[] = {{132, 100}, {132, 131}, {68, 60}, {68, 0}};
  for (const Case& c : cases) {
    Fixture f;
    f.partLength = c.partLength;
    f.written = c.written;
    f.ed25519 = Half::kGood;
    const Outcome outcome = check(build(f).bytes);
    EXPECT_FALSE(outcome.accepted) << c.partLength << " " << c.written;
    // The reader finds no part after the cut, and nextPart reports that as -1.
    EXPECT_EQ(-1, outcome.nextType);
  }
}

// Changing any digested byte breaks both signatures, so even a package whose
// version admits legacy signatures is refused.
TEST_F(SignatureTest, AnyDigestedByteChangedFailsBothSchemes) {
  // Run once per digest so that each byte is covered by SHA-256 and by SHA-1.
  for (bool sha256 : {true, false}) {
    Fixture f;
    f.sha256 = sha256;
    f.version = k6_46_8;
    const Built built = build(f);
    // The untouched package must pass first; otherwise a refusal below would show nothing.
    ASSERT_TRUE(check(built.bytes).accepted);
    struct Change {
      const char* label;
      size_t offset;
      uint8_t mask;
    } changes[] = {
        {"package name", built.nameByte, 0x01},
        {"metadata text", built.metadataByte, 0x01},
        {"unknown part type", built.unknownTypeByte, 0x01},
        {"unknown part content", built.unknownContentByte, 0x20},
        {"compressed file byte", built.archiveByte, 0x10},
    };
    for (const Change& c : changes) {
      std::string bytes = built.bytes;
      // A single bit is flipped per change, and the masks differ so each changed byte stays a
      // plain character.
      bytes[c.offset] = static_cast<char>(bytes[c.offset] ^ c.mask);
      EXPECT_FALSE(check(bytes).accepted) << c.label << " sha256=" << sha256;
    }
  }
}

// The secure marker refuses every package that has only a legacy signature;
// an Ed25519 signature still admits it. Runs in a throwaway device root, so
// the machine's own /ram is never touched.
TEST_F(SignatureTest, SecureMarkerRefusesLegacyOnly) {
  std::string why;
  // A private mount namespace lets the device root hold its own /ram; where one cannot be entered
  // the test is skipped.
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  ASSERT_TRUE(root.writeFile("/ram/SECURE", ""));

  Fixture legacyOnly;
  legacyOnly.ed25519 = Half::kBad;
  Fixture legacyBranding = legacyOnly;
  legacyBranding.name = "branding";
  Fixture legacy68 = legacyOnly;
  legacy68.partLength = 68;
  Fixture ed25519 = legacyOnly;
  ed25519.ed25519 = Half::kGood;
  ed25519.legacy = Half::kBad;
  ed25519.version = k7_2;
  // The packages are built before runInside, and only the checks run with the marker present.
  const std::string refused[] = {build(legacyOnly).bytes,
                                 build(legacyBranding).bytes,
                                 build(legacy68).bytes};
  const std::string admitted = build(ed25519).bytes;

  EXPECT_TRUE(root.runInside([&] {
    EXPECT_TRUE(secureMarkerPresent());
    // Under the marker even the "branding" name, allowed at every version by the policy test, is
    // refused.
    EXPECT_FALSE(legacyAllowed(packageNamed("branding", k6_46_8)));
    for (const std::string& bytes : refused)
      EXPECT_FALSE(check(bytes).accepted);
    EXPECT_TRUE(check(admitted).accepted);
  }));
}

}  // namespace
