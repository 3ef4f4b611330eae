// "orpkg bundle": several package files put together into one bundle file.
// The bundle header and its metadata come first, then the image part and the
// member list when asked for, then each member's parts exactly as they are
// in the member's own file, from its digest selector (if any) through its
// signature part, so every member keeps its own signature.
#include <set>

#include "repo/package.h"
#include "repo/version.h"
#include "tools/orpkg_commands.h"
#include "tools/orpkg_options.h"
#include "tools/orpkg_output.h"
#include "tools/orpkg_part_walk.h"
#include "tools/package_writer.h"

namespace {

const char kBundleUsage[] =
    "usage: orpkg bundle -o OUT.zmb --name NAME --version VERSION "
    "[--build-time SECONDS] [--member-list] [--image] MEMBER.orp...\n"
    "  --build-time SECONDS  default: SOURCE_DATE_EPOCH, else now\n"
    "  --member-list         name the members in a member list part\n"
    "  --image               keep the bundle whole when installed\n";

const std::vector<OptionSpec> kBundleOptions = {
    {"output", 'o', true, false},     {"name", 0, true, false},
    {"version", 0, true, false},      {"build-time", 0, true, false},
    {"member-list", 0, false, false}, {"image", 0, false, false},
    {"help", 'h', false, false},
};

// What the first pass over a member file found.
struct Member {
  std::string path;
  std::string name;
  uint32_t version = 0;
  bool sha256 = false;      // a digest selector stands before its header
  size_t partsToCopy = 0;   // parts from the start through the signature
};

// Checks that path holds exactly one signed package and notes how many of
// its parts belong in the bundle. Parts after the signature may only be the
// ones a single package file is allowed to trail (architecture, an empty
// depends list); they lie outside the signature and are left out.
bool scanMember(const std::string& path, Member* member, std::string* error) {
  PartWalk walk(path);
  if (!walk.opened()) {
    *error = "cannot read member " + path;
    return false;
  }
  PackageReader& reader = walk.reader();
  if (reader.fail()) {
    *error = path + " is not a package file";
    return false;
  }
  if (reader.magic() != kPackageMagic) {
    *error = path + " is an unrecorded package file; a bundle cannot carry it";
    return false;
  }
  member->path = path;
  bool seenHeader = false;
  bool seenSignature = false;
  size_t parts = 0;
  while (reader.nextPart() != kNoPart) {
    const int32_t type = reader.partType();
    ++parts;
    if (seenSignature) {
      const bool allowedTrailer =
          type == kPartArchitecture ||
          (type == kPartDepends && reader.partLength() == 0);
      if (!allowedTrailer) {
        *error = path + " holds more than one package";
        return false;
      }
      continue;
    }
    if (type == kPartBundleHeader) {
      *error = path + " is a bundle; bundles do not nest";
      return false;
    }
    if (!seenHeader) {
      if (type == kPartDigestSelector) {
        member->sha256 = true;
      } else if (type == kPartHeader) {
        HeaderRecord record;
        if (!walk.readHeaderRecord(&record)) {
          *error = path + ": header record shorter than 32 bytes";
          return false;
        }
        member->name = record.name;
        member->version = record.version;
        seenHeader = true;
      } else {
        *error = path + ": part " + std::to_string(type) +
                 " stands before the package header";
        return false;
      }
      continue;
    }
    if (type == kPartHeader) {
      *error = path + ": a second package header before the signature";
      return false;
    }
    if (type == kPartSignature) {
      seenSignature = true;
      member->partsToCopy = parts;
    }
  }
  if (!seenHeader || !seenSignature) {
    *error = path + (seenHeader ? " has no signature part"
                                : " has no package header");
    return false;
  }
  return true;
}

// Once a digest selector has been read, the installer digests every later
// package with SHA-256; a SHA-1 member after it could never verify.
bool checkMembers(const std::string& bundleName,
                  const std::vector<Member>& members, std::string* error) {
  std::set<std::string> names;
  bool sha256Seen = false;
  for (const Member& m : members) {
    if (m.name == bundleName) {
      *error = "member " + m.path + " has the bundle's own name";
      return false;
    }
    if (!names.insert(m.name).second) {
      *error = "two members are named " + m.name;
      return false;
    }
    if (sha256Seen && !m.sha256) {
      *error = "member " + m.path +
               " uses a SHA-1 digest and cannot follow a SHA-256 member; "
               "put it first";
      return false;
    }
    sha256Seen = sha256Seen || m.sha256;
  }
  return true;
}

bool copyMember(const Member& member, PackageWriter* writer,
                std::string* error) {
  PartWalk walk(member.path);
  PackageReader& reader = walk.reader();
  for (size_t i = 0; i < member.partsToCopy; ++i) {
    if (!walk.ok() || reader.nextPart() == kNoPart ||
        !writer->writePartFrom(static_cast<uint16_t>(reader.partType()),
                               reader.rdbuf(), reader.partLength())) {
      *error = "cannot copy member " + member.path;
      return false;
    }
  }
  return true;
}

}  // namespace

int runBundle(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  OptionSet options;
  std::string error;
  if (!options.parse(args, kBundleOptions, &error)) {
    err << "orpkg bundle: " << error << " (see orpkg bundle --help)\n";
    return kExitUsage;
  }
  if (options.has("help")) {
    out << kBundleUsage;
    return kExitOk;
  }
  if (!options.has("output") || !options.has("name") ||
      !options.has("version") || options.positional().empty()) {
    err << "orpkg bundle: -o, --name, --version and at least one member are "
           "needed (see orpkg bundle --help)\n";
    return kExitUsage;
  }
  const std::string output = options.value("output");
  const std::string name = options.value("name");
  uint32_t version = 0;
  uint32_t buildTime = 0;
  std::string why;
  if (!checkPackageName(name, &error)) {
    err << "orpkg bundle: " << error << "\n";
    return kExitFailure;
  }
  if (!parseVersion(options.value("version"), &version, &why)) {
    err << "orpkg bundle: bad version \"" << options.value("version")
        << "\": " << why << "\n";
    return kExitFailure;
  }
  if (!buildTimeOption(options, &buildTime, &error)) {
    err << "orpkg bundle: " << error << "\n";
    return kExitFailure;
  }

  std::vector<Member> members(options.positional().size());
  for (size_t i = 0; i < members.size(); ++i) {
    if (!scanMember(options.positional()[i], &members[i], &error)) {
      err << "orpkg bundle: " << error << "\n";
      return kExitFailure;
    }
  }
  if (!checkMembers(name, members, &error)) {
    err << "orpkg bundle: " << error << "\n";
    return kExitFailure;
  }

  TempFile file;
  if (!file.create(output, &error)) {
    err << "orpkg bundle: " << error << "\n";
    return kExitFailure;
  }
  PackageWriter writer(file.buf());
  writer.writeHeaderPart(kPartBundleHeader, name, version, buildTime, 0);
  // The installer takes an image part only right after the header's
  // metadata, before the member list.
  if (options.has("image")) writer.writePart(kPartImage, std::string());
  if (options.has("member-list")) {
    std::vector<Dependency> list;
    for (const Member& m : members) {
      Dependency d;
      d.name = m.name;
      d.minVersion = m.version;
      d.maxVersion = m.version;
      list.push_back(d);
    }
    if (!writer.writeListPart(kPartMemberList, list)) {
      err << "orpkg bundle: more than 65535 members\n";
      return kExitFailure;
    }
  }
  for (const Member& m : members) {
    if (!copyMember(m, &writer, &error)) {
      err << "orpkg bundle: " << error << "\n";
      return kExitFailure;
    }
  }
  if (!writer.ok() || !writer.finish() || !file.commit(output, &error)) {
    err << "orpkg bundle: " << (error.empty() ? "cannot write " + output : error)
        << "\n";
    return kExitFailure;
  }
  return kExitOk;
}
