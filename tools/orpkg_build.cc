/*
 * Implements the orpkg build command: it parses options into a BuildRequest, checks that request,
 * and builds a signed package file from a directory tree. buildPackage works in a fixed order. It
 * validates the request, loads the signing keys, walks the tree, checks the cpu-class paths and
 * compresses every entry into a scratch TempFile next to the output. It then rewinds that file and
 * copies it as one part into a second TempFile that holds the package parts. The digest is taken
 * once the signature part has begun, the signature becomes that part's data, and the package file
 * is committed only after finish succeeds. runBuild maps usage errors and build failures to
 * distinct exit codes.
 */
#include "tools/orpkg_build.h"

#include "package/format.h"
#include "repo/file_read_buf.h"
#include "repo/version.h"
#include "tools/orpkg_commands.h"
#include "tools/orpkg_options.h"
#include "tools/orpkg_output.h"
#include "tools/orpkg_tree.h"
#include "tools/package_writer.h"

namespace {

const char kBuildUsage[] =
    "usage: orpkg build -o OUT.orp --name NAME --version VERSION [options] "
    "TREE\n"
    "  --build-time SECONDS       default: SOURCE_DATE_EPOCH, else now\n"
    "  --flags N                  header flags (1 boot image, 2 no meta "
    "files)\n"
    "  --arch TEXT                architecture (the installer assumes i386 "
    "without)\n"
    "  --text2 TEXT, --text24 TEXT, --note TEXT\n"
    "  --depends NAME[:MIN[:MAX]]            repeatable\n"
    "  --provides NAME[:MIN[:MAX[:ORDER]]]   repeatable\n"
    "  --conflicts NAME[:MIN[:MAX]]          repeatable\n"
    "  --image                    keep the package whole when installed\n"
    "  --unrecorded               install without a repository entry\n"
    "  --cpu-class PATH=N         file PATH only for processor class N "
    "(1-4)\n"
    "  --key FILE                 Ed25519 private key\n"
    "  --legacy-key FILE          legacy private key\n"
    "  --sign ed25519|legacy|both default ed25519\n"
    "  --digest sha256|sha1       default sha256\n";

// Each entry gives the long name, the short letter (0 for none), whether a value follows and
// whether the option may repeat. The repeatable ones are read below through values().
const std::vector<OptionSpec> kBuildOptions = {
    {"output", 'o', true, false},   {"name", 0, true, false},
    {"version", 0, true, false},    {"build-time", 0, true, false},
    {"flags", 0, true, false},      {"arch", 0, true, false},
    {"text2", 0, true, false},      {"text24", 0, true, false},
    {"note", 0, true, false},       {"depends", 0, true, true},
    {"provides", 0, true, true},    {"conflicts", 0, true, true},
    {"image", 0, false, false},     {"unrecorded", 0, false, false},
    {"cpu-class", 0, true, true},   {"key", 0, true, false},
    {"legacy-key", 0, true, false}, {"sign", 0, true, false},
    {"digest", 0, true, false},     {"help", 'h', false, false},
};

// Parses every value of a repeatable list option into Dependency entries in the order given. It
// stops at the first bad value with an error that names the option, e.g. "--depends: " followed by
// the parser's reason. withOrder allows the fourth ORDER field, which only --provides passes.
bool parseLists(const OptionSet& options, const char* option, bool withOrder,
                std::vector<Dependency>* list, std::string* error) {
  for (const std::string& text : options.values(option)) {
    Dependency d;
    std::string why;
    if (!parseDependencySpec(text, withOrder, &d, &why)) {
      *error = std::string("--") + option + ": " + why;
      return false;
    }
    list->push_back(d);
  }
  return true;
}

// Turns the parsed options into a request. Usage problems (missing options
// or arguments) set *usage.
bool requestFromOptions(const OptionSet& options, BuildRequest* request,
                        bool* usage, std::string* error) {
  *usage = true;
  // *usage starts true so that the missing-option and TREE-count checks below report usage errors.
  // It is cleared before the value checks, so a bad version or flag is a plain failure.
  if (!options.has("output")) {
    *error = "-o OUT.orp is missing";
    return false;
  }
  if (!options.has("name") || !options.has("version")) {
    *error = "--name and --version are needed";
    return false;
  }
  // Exactly one positional argument is taken, and zero versus two or more give different messages.
  if (options.positional().size() != 1) {
    *error = options.positional().empty() ? "the TREE directory is missing"
                                          : "only one TREE directory is taken";
    return false;
  }
  *usage = false;
  request->output = options.value("output");
  request->tree = options.positional()[0];
  Package& p = request->package;
  p.name = options.value("name");
  // The name is checked here and again in checkRequest, so a bad name stops parsing before the
  // other values are read.
  if (!checkPackageName(p.name, error)) return false;
  std::string why;
  const std::string version = options.value("version");
  if (!parseVersion(version, &p.version, &why)) {
    *error = "bad version \"" + version + "\": " + why;
    return false;
  }
  if (!buildTimeOption(options, &p.buildTime, error)) return false;
  // --flags is optional, and without it p.flags keeps the Package default.
  if (options.has("flags") && !parseUint32(options.value("flags"), &p.flags)) {
    *error = "bad --flags \"" + options.value("flags") + "\"";
    return false;
  }
  p.architecture = options.value("arch");
  p.text2 = options.value("text2");
  p.text24 = options.value("text24");
  p.note = options.value("note");
  if (!parseLists(options, "depends", false, &p.depends, error) ||
      !parseLists(options, "provides", true, &p.provides, error) ||
      !parseLists(options, "conflicts", false, &p.conflicts, error)) {
    return false;
  }
  p.storedAsImage = options.has("image");
  request->unrecorded = options.has("unrecorded");
  for (const std::string& text : options.values("cpu-class")) {
    std::string path;
    uint8_t cpuClass = 0;
    if (!parseCpuClassSpec(text, &path, &cpuClass, error)) return false;
    // emplace returns false in .second when the path is already in the map, so the same file given
    // twice is refused even when the two classes differ.
    if (!request->cpuClasses.emplace(path, cpuClass).second) {
      *error = "--cpu-class given twice for " + path;
      return false;
    }
  }
  // The second argument of value is the default used when the option is absent.
  const std::string digest = options.value("digest", "sha256");
  if (digest != "sha256" && digest != "sha1") {
    *error = "bad --digest \"" + digest + "\" (sha256 or sha1)";
    return false;
  }
  // "sha1" is the only other accepted value, and choosing it turns the SHA-256 digest off.
  request->sha256 = digest == "sha256";
  const std::string sign = options.value("sign", "ed25519");
  if (!parseSignMode(sign, &request->signMode)) {
    *error = "bad --sign \"" + sign + "\" (ed25519, legacy or both)";
    return false;
  }
  request->ed25519Key = options.value("key");
  request->legacyKey = options.value("legacy-key");
  return true;
}

// buildPackage runs this on any request, not only one from requestFromOptions. It checks names,
// list sizes and whether the digest fits the signing mode.
bool checkRequest(const BuildRequest& request, std::string* error) {
  if (!checkPackageName(request.package.name, error)) return false;
  for (const auto* list : {&request.package.depends, &request.package.provides,
                           &request.package.conflicts}) {
    // 65535 entries per list is the most allowed, so 65536 fails.
    if (list->size() > 0xFFFF) {
      *error = "more than 65535 list entries";
      return false;
    }
    for (const Dependency& d : *list) {
      if (!checkPackageName(d.name, error)) return false;
    }
  }
  // The Ed25519 signature signs 32 digest bytes; a SHA-1 digest has 20.
  if (!request.sha256 && request.signMode != SignMode::kLegacy) {
    *error = "an Ed25519 signature needs --digest sha256";
    return false;
  }
  return true;
}

// Every cpu-class path must name a regular file of the tree.
bool checkCpuClasses(const BuildRequest& request,
                     const std::vector<TreeEntry>& entries,
                     std::string* error) {
  // Each cpu-class path is found by a linear scan of all entries. A match needs both the same name
  // and a regular file, so naming a directory or symlink fails.
  for (const auto& item : request.cpuClasses) {
    bool found = false;
    for (const TreeEntry& entry : entries) {
      if (entry.name == item.first && isRegularMode(entry.mode)) found = true;
    }
    if (!found) {
      *error = "--cpu-class: no regular file " + item.first + " in the tree";
      return false;
    }
  }
  return true;
}

// Names not given in --cpu-class get 0.
uint8_t cpuClassOf(const BuildRequest& request, const std::string& name) {
  auto it = request.cpuClasses.find(name);
  return it == request.cpuClasses.end() ? 0 : it->second;
}

// Turns one tree entry into an archive record. Directories get no data, symlinks get their link
// target as data, and anything else is streamed from the host file using the size the tree walk
// recorded. Name length and size are checked first because the size is cast to 32 bits below.
bool addEntry(ArchiveWriter* archive, const TreeEntry& entry, uint8_t cpuClass,
              std::string* error) {
  if (entry.name.size() > 0xFFFF) {
    *error = "name longer than 65535 bytes: " + entry.hostPath;
    return false;
  }
  if (entry.size > 0xFFFFFFFFu) {
    *error = "file of 4 GiB or more: " + entry.hostPath;
    return false;
  }
  FileRecord record;
  // Only the low 16 bits of the mode are kept, e.g. 0100755 becomes 0x81ED, which is the value the
  // archive tests expect.
  record.mode = static_cast<uint16_t>(entry.mode);
  record.cpuClass = cpuClass;
  record.name = entry.name;
  if (isDirectoryMode(entry.mode)) {
    if (archive->addBytes(record, std::string())) return true;
  } else if (isSymlinkMode(entry.mode)) {
    if (archive->addBytes(record, entry.linkTarget)) return true;
  } else {
    FileReadBuf file(entry.hostPath);
    if (!file.isOpen()) {
      *error = "cannot read " + entry.hostPath;
      return false;
    }
    record.size = static_cast<uint32_t>(entry.size);
    // addRecord reads record.size bytes, and sgetc must then hit end of file. This catches a file
    // that grew after the walk as well as one that shrank.
    if (!archive->addRecord(record, &file) ||
        file.sgetc() != FileReadBuf::traits_type::eof()) {
      *error = "cannot read " + entry.hostPath + " (did it change?)";
      return false;
    }
    return true;
  }
  *error = "cannot compress " + entry.hostPath;
  return false;
}

// Writes the compressed archive of every tree entry into scratch.
bool writeArchive(const BuildRequest& request,
                  const std::vector<TreeEntry>& entries, TempFile* scratch,
                  uint32_t* length, std::string* error) {
  // The archive goes to a scratch file first so that its compressed length is known before the
  // archive part is written with writePartFrom.
  ArchiveWriter archive(scratch->buf());
  for (const TreeEntry& entry : entries) {
    if (!addEntry(&archive, entry, cpuClassOf(request, entry.name), error)) {
      return false;
    }
  }
  // pubsync flushes the scratch buffer, so the later rewind and read see every byte written.
  if (!archive.finish() || scratch->buf()->pubsync() != 0) {
    *error = "cannot write the archive next to " + request.output;
    return false;
  }
  // The length passed to writePartFrom is a uint32_t, so an archive of 2^32 bytes or more is
  // refused here instead of being truncated.
  if (archive.compressedSize() > 0xFFFFFFFFu) {
    *error = "the compressed archive is 4 GiB or more";
    return false;
  }
  *length = static_cast<uint32_t>(archive.compressedSize());
  return true;
}

}  // namespace

bool buildPackage(const BuildRequest& request, std::string* error) {
  if (!checkRequest(request, error)) return false;
  // Keys are loaded before the tree is walked, so a missing or bad key fails without reading the
  // tree.
  PackageSigner signer;
  if (!signer.load(request.signMode, request.ed25519Key, request.legacyKey,
                   error)) {
    return false;
  }
  std::vector<TreeEntry> entries;
  if (!walkTree(request.tree, &entries, error)) return false;
  if (!checkCpuClasses(request, entries, error)) return false;

  TempFile archiveFile;
  uint32_t archiveLength = 0;
  if (!archiveFile.create(request.output, error) ||
      !writeArchive(request, entries, &archiveFile, &archiveLength, error)) {
    return false;
  }
  // The scratch file was written through this same buffer, and seeking the input position to 0
  // lets writePartFrom read it from the start.
  if (archiveFile.buf()->pubseekpos(0, std::ios_base::in) != 0) {
    *error = "cannot read back the archive next to " + request.output;
    return false;
  }

  TempFile packageFile;
  if (!packageFile.create(request.output, error)) return false;
  PackageWriter writer(packageFile.buf(),
                       request.unrecorded ? kUnrecordedMagic : kPackageMagic);
  Package header = request.package;
  // A build always writes a plain package header, whatever isBundle the request's package holds.
  header.isBundle = false;
  // The empty digest selector part comes first only for SHA-256. Without it the digest is SHA-1,
  // as the 20- and 32-byte cases in the writer tests show.
  if (request.sha256) writer.writePart(kPartDigestSelector, std::string());
  // The results of these writes are not checked one by one; they are left to the writer.ok() check
  // before finish.
  writer.writeMetadata(header);
  if (request.package.storedAsImage)
    writer.writePart(kPartImage, std::string());
  if (!writer.writePartFrom(kPartArchive, archiveFile.buf(), archiveLength)) {
    *error = "cannot write " + request.output;
    return false;
  }
  // The signature part's length must be known when the part begins, so it comes from the loaded
  // sign mode. The digest is then taken before any signature bytes exist, which matches what the
  // reader computes at a signature part.
  writer.beginPart(kPartSignature, signer.signatureLength());
  const std::vector<uint8_t> digest = writer.finishDigest();
  std::string signature;
  if (!signer.sign(digest, &signature, error)) return false;
  writer.write(signature.data(), signature.size());
  if (!writer.ok() || !writer.finish()) {
    *error = "cannot write " + request.output;
    return false;
  }
  // Only a package that was fully written and finished reaches commit.
  return packageFile.commit(request.output, error);
}

// Bad options and missing arguments exit with kExitUsage, other failures with kExitFailure, and
// help or success with kExitOk. Help is checked only after a successful parse, so an unknown
// option fails even when --help is given.
int runBuild(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  OptionSet options;
  std::string error;
  if (!options.parse(args, kBuildOptions, &error)) {
    err << "orpkg build: " << error << " (see orpkg build --help)\n";
    return kExitUsage;
  }
  if (options.has("help")) {
    out << kBuildUsage;
    return kExitOk;
  }
  BuildRequest request;
  bool usage = false;
  if (!requestFromOptions(options, &request, &usage, &error)) {
    err << "orpkg build: " << error
        << (usage ? " (see orpkg build --help)" : "") << "\n";
    return usage ? kExitUsage : kExitFailure;
  }
  if (!buildPackage(request, &error)) {
    err << "orpkg build: " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}
