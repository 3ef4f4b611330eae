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
  bool sha256 = false;     // a digest selector stands before its header
  size_t partsToCopy = 0;  // parts from the start through the signature
};

// Where the walk over a member file's parts stands.
struct MemberWalk {
  bool seenHeader = false;
  bool seenSignature = false;
  size_t parts = 0;  // parts read so far
};

// What a bundle cannot carry as a member, before its parts are looked at.
bool checkMemberFile(PartWalk& walk, const std::string& path,
                     std::string* error) {
  if (!walk.opened()) {
    *error = "cannot read member " + path;
    return false;
  }
  if (walk.reader().fail()) {
    *error = path + " is not a package file";
    return false;
  }
  if (walk.reader().magic() != kPackageMagic) {
    *error = path + " is an unrecorded package file; a bundle cannot carry it";
    return false;
  }
  return true;
}

// A part before the package header: a digest selector, or the header itself,
// which gives the member's name and version.
bool takeLeadingPart(PartWalk& walk, int32_t type, Member* member,
                     MemberWalk* state, std::string* error) {
  if (type == kPartDigestSelector) {
    member->sha256 = true;
    return true;
  }
  if (type != kPartHeader) {
    *error = member->path + ": part " + std::to_string(type) +
             " stands before the package header";
    return false;
  }
  HeaderRecord record;
  if (!walk.readHeaderRecord(&record)) {
    *error = member->path + ": header record shorter than 32 bytes";
    return false;
  }
  member->name = record.name;
  member->version = record.version;
  state->seenHeader = true;
  return true;
}

// Checks the part the walk stands on against what may stand there, and notes
// where the signature ends the parts to copy.
bool takePart(PartWalk& walk, Member* member, MemberWalk* state,
              std::string* error) {
  PackageReader& reader = walk.reader();
  const int32_t type = reader.partType();
  ++state->parts;
  if (state->seenSignature) {
    const bool allowedTrailer =
        type == kPartArchitecture ||
        (type == kPartDepends && reader.partLength() == 0);
    if (!allowedTrailer) *error = member->path + " holds more than one package";
    return allowedTrailer;
  }
  if (type == kPartBundleHeader) {
    *error = member->path + " is a bundle; bundles do not nest";
    return false;
  }
  if (!state->seenHeader)
    return takeLeadingPart(walk, type, member, state, error);
  if (type == kPartHeader) {
    *error = member->path + ": a second package header before the signature";
    return false;
  }
  if (type == kPartSignature) {
    state->seenSignature = true;
    member->partsToCopy = state->parts;
  }
  return true;
}

// Checks that path holds exactly one signed package and notes how many of
// its parts belong in the bundle. Parts after the signature may only be the
// ones a single package file is allowed to trail (architecture, an empty
// depends list); they lie outside the signature and are left out.
bool scanMember(const std::string& path, Member* member, std::string* error) {
  PartWalk walk(path);
  if (!checkMemberFile(walk, path, error)) return false;
  member->path = path;
  MemberWalk state;
  while (walk.reader().nextPart() != kNoPart) {
    if (!takePart(walk, member, &state, error)) return false;
  }
  if (!state.seenHeader || !state.seenSignature) {
    *error = path + (state.seenHeader ? " has no signature part"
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

// What the command line asks for, checked.
struct BundleRequest {
  std::string output;
  std::string name;
  uint32_t version = 0;
  uint32_t buildTime = 0;
  bool image = false;
  bool memberList = false;
};

bool readRequest(const OptionSet& options, BundleRequest* request,
                 std::string* error) {
  request->output = options.value("output");
  request->name = options.value("name");
  request->image = options.has("image");
  request->memberList = options.has("member-list");
  if (!checkPackageName(request->name, error)) return false;
  std::string why;
  if (!parseVersion(options.value("version"), &request->version, &why)) {
    *error = "bad version \"" + options.value("version") + "\": " + why;
    return false;
  }
  return buildTimeOption(options, &request->buildTime, error);
}

bool scanMembers(const std::vector<std::string>& paths,
                 const std::string& bundleName, std::vector<Member>* members,
                 std::string* error) {
  members->resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!scanMember(paths[i], &(*members)[i], error)) return false;
  }
  return checkMembers(bundleName, *members, error);
}

// The member list part: each member's name at exactly its version.
bool writeMemberList(const std::vector<Member>& members, PackageWriter* writer,
                     std::string* error) {
  std::vector<Dependency> list;
  for (const Member& m : members) {
    Dependency d;
    d.name = m.name;
    d.minVersion = m.version;
    d.maxVersion = m.version;
    list.push_back(d);
  }
  if (writer->writeListPart(kPartMemberList, list)) return true;
  *error = "more than 65535 members";
  return false;
}

// Writes the bundle next to its output path and moves it there once whole.
bool writeBundle(const BundleRequest& request,
                 const std::vector<Member>& members, std::string* error) {
  TempFile file;
  if (!file.create(request.output, error)) return false;
  PackageWriter writer(file.buf());
  writer.writeHeaderPart(kPartBundleHeader, request.name, request.version,
                         request.buildTime, 0);
  // The installer takes an image part only right after the header's
  // metadata, before the member list.
  if (request.image) writer.writePart(kPartImage, std::string());
  if (request.memberList && !writeMemberList(members, &writer, error))
    return false;
  for (const Member& m : members) {
    if (!copyMember(m, &writer, error)) return false;
  }
  if (!writer.ok() || !writer.finish() || !file.commit(request.output, error)) {
    if (error->empty()) *error = "cannot write " + request.output;
    return false;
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
  BundleRequest request;
  std::vector<Member> members;
  if (!readRequest(options, &request, &error) ||
      !scanMembers(options.positional(), request.name, &members, &error) ||
      !writeBundle(request, members, &error)) {
    err << "orpkg bundle: " << error << "\n";
    return kExitFailure;
  }
  return kExitOk;
}
