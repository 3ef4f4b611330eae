// "orpkg verify": reads a package or bundle file the way the installer's
// stream install does (same reader, same wanted parts, same running digest)
// and checks each package's signature with the installer's own check. The
// verdict names the scheme that carried the package, so a builder can tell
// an Ed25519-signed package from one that only passes on the legacy policy.
#include <cstring>
#include <istream>

#include "package/eddsa.h"
#include "package/format.h"
#include "package/inflate_stream_buf.h"
#include "package/legacy_signature.h"
#include "package/package_reader.h"
#include "package/signature.h"
#include "package/signing_keys.h"
#include "repo/file_read_buf.h"
#include "repo/package.h"
#include "repo/version.h"
#include "tools/orpkg_commands.h"
#include "tools/orpkg_options.h"
#include "tools/orpkg_verify.h"
#include "tools/signer.h"

namespace {

// Printed to out for --help, and to err when no file is given.
const char kVerifyUsage[] =
    "usage: orpkg verify [--secure] [--pubkey HEX] [--legacy-pubkey HEX] "
    "FILE...\n"
    "  --secure             judge as a device that refuses legacy-only "
    "packages\n"
    "  --pubkey HEX         Ed25519 public key instead of the built-in one\n"
    "  --legacy-pubkey HEX  legacy public key instead of the built-in one\n";

// Copy target of the reader that keeps only the most recent bytes: after the
// signature check they are the signature bytes it read.
class TailBuf : public std::streambuf {
 public:
  uint64_t count() const { return count_; }
  // The last n bytes written (n at most kFullSignatureLength).
  std::string last(size_t n) const {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
      // Byte k of the stream sits at ring slot k modulo the ring size, so the last n bytes start
      // at count_ - n. n must not exceed count().
      out.push_back(
          static_cast<char>(ring_[(count_ - n + i) % kFullSignatureLength]));
    }
    return out;
  }

 protected:
  // No put area is set, so every byte arrives through overflow or xsputn. An EOF write is answered
  // with 0, which is not EOF, so the stream does not fail.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return 0;
    // The oldest byte is overwritten, so only the latest kFullSignatureLength bytes survive.
    ring_[count_++ % kFullSignatureLength] = static_cast<uint8_t>(c);
    return c;
  }
  // Bulk writes go into the same ring one byte at a time, and all n bytes are always reported as
  // written.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) {
      ring_[count_++ % kFullSignatureLength] = static_cast<uint8_t>(s[i]);
    }
    return n;
  }

 private:
  uint8_t ring_[kFullSignatureLength] = {};
  uint64_t count_ = 0;
};

// Reads the archive's records to their end; empty when it ends cleanly,
// else what is wrong.
std::string checkArchive(PackageReader& reader) {
  // The archive is read through InflateStream on the reader's own buffer, so its bytes pass
  // through the reader as they are consumed.
  InflateStream archive(reader.rdbuf());
  uint32_t records = 0;
  for (;;) {
    ArchiveRecordHeader record;
    const RecordHeaderRead read = readArchiveRecordHeader(archive, &record);
    if (read == RecordHeaderRead::kEnd) return std::string();
    if (read == RecordHeaderRead::kCutShort)
      return "ends inside a record header";
    // Seeking skips each record's name and data without holding them; fail() means the stream
    // ended before nameLength plus size bytes.
    archive.seekg(static_cast<std::streamoff>(record.nameLength) + record.size,
                  std::ios_base::cur);
    if (archive.fail()) {
      // records counts only complete records, so adding 1 numbers the broken record from 1.
      return "record " + std::to_string(records + 1) + " is cut short";
    }
    ++records;
  }
}

// Walks the parts of one file in order and writes verdict lines. sound_ tracks layout problems
// separately from acceptance of each package, so run() needs both to succeed.
class Verifier {
 public:
  Verifier(const VerifyOptions& options, std::ostream& out)
      : options_(options), out_(out) {}

  // False when any package is rejected or the file is not sound.
  bool run(std::istream& file);

 private:
  bool package(PackageReader& reader, bool member);
  bool signature(PackageReader& reader, const Package& p);
  // Reports a layout problem under the current line and marks the file unsound without rejecting
  // any single package.
  void problem(const std::string& text) {
    out_ << "  " << text << "\n";
    sound_ = false;
  }

  const VerifyOptions& options_;
  std::ostream& out_;
  // Installed as the reader's copy target, so every byte the reader hands on also passes through
  // here.
  TailBuf tail_;
  bool sound_ = true;
};

bool Verifier::run(std::istream& file) {
  PackageReader reader(file, true, &tail_);
  if (reader.fail()) {
    out_ << "not a package file\n";
    return false;
  }
  // An unrecorded file is only noted; it does not fail the check.
  if (reader.magic() == kUnrecordedMagic) out_ << "unrecorded package file\n";
  // Only the part types a stream install wants are stopped at; nextPart passes over the rest, as
  // on a device.
  reader.wantParts(streamInstallPartTypes());
  reader.nextPart();
  if (reader.partType() != kPartBundleHeader) {
    if (reader.partType() != kPartHeader) {
      problem("no package header");
      return false;
    }
    return package(reader, false) && sound_;
  }
  Package bundle;
  if (!readPackageHeader(reader, &bundle)) {
    problem("bundle header unreadable: rejected");
    return false;
  }
  out_ << "bundle " << bundle.name << " " << formatVersion(bundle.version)
       << "\n";
  // Refused, but reading goes on so each member still gets its verdict.
  if (!bundle.depends.empty() || !bundle.provides.empty() ||
      !bundle.conflicts.empty()) {
    problem("a bundle with depends, provides or conflicts lists is refused");
  }
  // The image is optional; the member list is read only to check that it is complete, and its
  // names are not used.
  if (reader.partType() == kPartImage) reader.nextPart();
  if (reader.partType() == kPartMemberList) {
    std::vector<Dependency> names;
    if (!readDependencyList(reader, &names)) problem("member list cut short");
    reader.nextPart();
  }
  bool allAccepted = true;
  int members = 0;
  while (reader.partType() == kPartHeader) {
    // package() is called before the && so that every member is checked, even after one is
    // rejected.
    allAccepted = package(reader, true) && allAccepted;
    ++members;
  }
  // Only an architecture part may follow the members; any other remaining part is a layout
  // problem.
  if (reader.partType() == kPartArchitecture) reader.nextPart();
  if (reader.partType() != kNoPart) {
    problem("part " + std::to_string(reader.partType()) +
            " after the members is refused");
  }
  if (members == 0) problem("a bundle without members is refused");
  return allAccepted && sound_;
}

bool Verifier::package(PackageReader& reader, bool member) {
  const char* indent = member ? "  " : "";
  Package p;
  if (!readPackageHeader(reader, &p)) {
    out_ << indent << "package header unreadable: rejected\n";
    // Move on to the next member, as the installer's reader would.
    while (reader.nextPart() != kNoPart && reader.partType() != kPartHeader) {
    }
    return false;
  }
  // No newline here: the verdict written later finishes this line, which is why layout problems
  // are reported only after it.
  out_ << indent << "package " << p.name << " " << formatVersion(p.version)
       << ": ";
  if (reader.partType() == kPartImage) reader.nextPart();
  std::string archiveProblem;
  if (reader.partType() == kPartArchive) {
    // The reader is sequential, so the archive has to be consumed before the signature part is
    // reached.
    archiveProblem = checkArchive(reader);
    reader.nextPart();
  }
  bool accepted = false;
  if (reader.partType() != kPartSignature) {
    out_ << "rejected (no signature part)\n";
  } else {
    accepted = signature(reader, p);
    reader.nextPart();
  }
  if (!archiveProblem.empty()) {
    problem("file archive: " + archiveProblem);
  }
  // A bundle member's trailing parts are left to run(); a lone package may end with an
  // architecture part and an empty depends part.
  if (!member) {
    if (reader.partType() == kPartArchitecture) reader.nextPart();
    if (reader.partType() == kPartDepends) {
      if (reader.partLength() != 0)
        problem("a depends list after the signature is refused");
      reader.nextPart();
    }
    if (reader.partType() != kNoPart) {
      problem("part " + std::to_string(reader.partType()) +
              " after the signature is refused");
    }
  }
  return accepted;
}

bool Verifier::signature(PackageReader& reader, const Package& p) {
  // Read before the check consumes the part.
  const uint32_t length = reader.partLength();
  const uint64_t before = tail_.count();
  const bool installerAccepts = verifySignature(reader, p);
  // The bytes that passed through tail_ during the installer's check are the signature bytes it
  // read; at most the last kFullSignatureLength of them are kept.
  const uint64_t read = tail_.count() - before;
  const std::string sig = tail_.last(static_cast<size_t>(
      read < kFullSignatureLength ? read : kFullSignatureLength));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sig.data());
  const uint8_t* digest = reader.digest();

  bool ed25519Valid = false;
  bool legacyValid = false;
  // The Ed25519 signature follows the legacy slot, so it is checked only when the full length was
  // read, over the first 32 digest bytes.
  if (sig.size() >= kFullSignatureLength) {
    const asn1::blob key = {options_.signingKey, options_.signingKey + 32};
    const asn1::blob message = {digest, digest + 32};
    const asn1::blob s = {bytes + kLegacySignatureLength,
                          bytes + kFullSignatureLength};
    ed25519Valid = eddsa::verify(key, message, s) != 0;
  }
  if (sig.size() >= kLegacySignatureLength) {
    legacyValid = legacySignatureValid(options_.legacyKey, digest, bytes);
  }
  const bool versionAllowed = legacyVersionAllowed(p);
  // Legacy acceptance needs both a version the legacy policy allows and a device judged as not
  // secure.
  const bool policyAllowed = versionAllowed && !options_.secure;
  const std::string who = p.name + " " + formatVersion(p.version);

  bool accepted = false;
  // Ed25519 is tried first, so a package with two valid signatures is accepted as Ed25519 even
  // with --secure.
  if (ed25519Valid) {
    out_ << "Ed25519 valid\n";
    accepted = true;
  } else if (legacyValid && policyAllowed) {
    out_ << "legacy valid, allowed for " << who << "\n";
    accepted = true;
  } else if (legacyValid) {
    out_ << "legacy valid but not allowed for " << who
         << (versionAllowed ? " on a secured device" : "") << ": rejected\n";
  } else if (length < kLegacySignatureLength) {
    out_ << "rejected (signature part of " << length << " bytes)\n";
  } else if (sig.size() < signatureLength(length)) {
    out_ << "rejected (signature cut short)\n";
  } else {
    out_ << "rejected (no valid signature)\n";
  }
  // With the built-in keys, on a device without the secure marker, this
  // verdict and the installer's own must agree.
  if (!options_.keysOverridden && !options_.secure && !secureMarkerPresent() &&
      accepted != installerAccepts) {
    problem(std::string("the installer's check says ") +
            (installerAccepts ? "accepted" : "rejected"));
  }
  return accepted;
}

}  // namespace

// By default the built-in public keys are used; --pubkey and --legacy-pubkey overwrite them.
VerifyOptions::VerifyOptions() {
  memcpy(signingKey, signingPublicKey.bytes, 32);
  memcpy(legacyKey, legacyPublicKey.bytes, 32);
}

bool verifyPackageFile(const std::string& path, const VerifyOptions& options,
                       std::ostream& out) {
  FileReadBuf file(path);
  if (!file.isOpen()) {
    out << path << ": cannot open\n";
    return false;
  }
  out << path << ":\n";
  std::istream in(&file);
  Verifier verifier(options, out);
  return verifier.run(in);
}

int runVerify(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  OptionSet options;
  std::string error;
  // Each entry gives a long name, a short letter (0 for none), whether the option takes a value,
  // and whether it may repeat.
  if (!options.parse(args,
                     {{"secure", 0, false, false},
                      {"pubkey", 0, true, false},
                      {"legacy-pubkey", 0, true, false},
                      {"help", 'h', false, false}},
                     &error)) {
    err << "orpkg verify: " << error << " (see orpkg verify --help)\n";
    return kExitUsage;
  }
  if (options.has("help")) {
    out << kVerifyUsage;
    return kExitOk;
  }
  if (options.positional().empty()) {
    err << kVerifyUsage;
    return kExitUsage;
  }
  VerifyOptions verify;
  verify.secure = options.has("secure");
  if (options.has("pubkey")) {
    // fromHex has to fill all 32 bytes.
    if (!fromHex(options.value("pubkey"), verify.signingKey, 32)) {
      err << "orpkg verify: --pubkey needs 64 hex digits\n";
      return kExitFailure;
    }
    // Overridden keys turn off the cross-check with the installer's own verdict.
    verify.keysOverridden = true;
  }
  if (options.has("legacy-pubkey")) {
    if (!fromHex(options.value("legacy-pubkey"), verify.legacyKey, 32)) {
      err << "orpkg verify: --legacy-pubkey needs 64 hex digits\n";
      return kExitFailure;
    }
    verify.keysOverridden = true;
  }
  bool allGood = true;
  for (const std::string& path : options.positional()) {
    // verifyPackageFile comes before the && so that every file is checked, even after one has
    // failed.
    allGood = verifyPackageFile(path, verify, out) && allGood;
  }
  return allGood ? kExitOk : kExitFailure;
}
