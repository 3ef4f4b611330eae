// "orpkg inspect FILE": every part of a package or bundle file with its
// offset and length, and what the parts say in words. The file is walked
// with the installer's own reader, so what is shown is what the installer
// would see; nothing is trusted, and nothing bigger than a chunk is held.
#include <sys/stat.h>

#include <cstdio>

#include "package/format.h"
#include "package/inflate_stream_buf.h"
#include "package/package_reader.h"
#include "repo/package.h"
#include "tools/orpkg_commands.h"
#include "tools/orpkg_options.h"
#include "tools/orpkg_part_walk.h"
#include "tools/orpkg_text.h"

namespace {

const char kInspectUsage[] = "usage: orpkg inspect FILE\n";

// Texts longer than this are shown cut, with the number of bytes left out.
constexpr uint32_t kTextShown = 1024;

// Prints each part of one file as its reader yields it and keeps running counts of package
// headers, bundle headers and damage. The counts are never reset, so one Inspector serves one call
// to run.
class Inspector {
 public:
  Inspector(PartWalk& walk, std::ostream& out)
      : walk_(walk), reader_(walk.reader()), out_(out) {}

  // Returns false when the file is unreadable as a package file.
  bool run(uint64_t fileSize);

 private:
  void headerPart();
  void textPart();
  void listPart();
  void archivePart();
  void signaturePart();

  PartWalk& walk_;
  PackageReader& reader_;
  std::ostream& out_;
  int packages_ = 0;
  int bundles_ = 0;
  bool broken_ = false;
};

bool Inspector::run(uint64_t fileSize) {
  char magic[16];
  // "0x" plus eight hex digits plus the terminating NUL is 11 bytes, well inside the 16-byte
  // buffer.
  snprintf(magic, sizeof(magic), "0x%08X", reader_.magic());
  if (!isPackageMagic(reader_.magic())) {
    out_ << "file header: magic " << magic << ": not a package file\n";
    return false;
  }
  out_ << "file header: magic " << magic
       << (reader_.magic() == kUnrecordedMagic ? " (unrecorded package)"
                                               : " (package)")
       << ", length "
       << reader_.totalLength() - static_cast<uint32_t>(kFileHeaderSize)
       << " (file " << reader_.totalLength() << " bytes";
  // totalLength is what the file header claims, and fileSize comes from stat, so a truncated or
  // padded file shows both numbers here.
  if (fileSize != reader_.totalLength()) {
    out_ << ", but " << fileSize << " on disk";
  }
  out_ << ")\n";

  // end starts just after the file header, so a file with no parts is compared against that point.
  // Each part then moves it to where that part claims to end.
  uint64_t end = kFileHeaderSize;
  while (reader_.nextPart() != kNoPart) {
    const int32_t type = reader_.partType();
    out_ << "part " << type << " (" << partTypeName(type) << ") at "
         << walk_.partOffset() << ", " << reader_.partLength() << " bytes\n";
    // The sum is taken in 64 bits, so a part whose start plus length passes 4 GiB cannot wrap
    // around and look as if it fits.
    end = static_cast<uint64_t>(reader_.partStart()) + reader_.partLength();
    // Part types not listed here get only the offset and length line above.
    switch (type) {
      case kPartHeader:
      case kPartBundleHeader:
        headerPart();
        break;
      case kPartText2:
      case kPartArchitecture:
      case kPartNote:
      case kPartText24:
        textPart();
        break;
      case kPartDepends:
      case kPartConflicts:
      case kPartProvides:
      case kPartMemberList:
        listPart();
        break;
      case kPartArchive:
        archivePart();
        break;
      case kPartSignature:
        signaturePart();
        break;
      default:
        break;
    }
  }
  if (end > fileSize) {
    out_ << "the last part runs " << end - fileSize
         << " bytes past the end of the file\n";
    broken_ = true;
  } else if (end < fileSize) {
    out_ << fileSize - end << " bytes after the last part\n";
  }
  out_ << "summary: ";
  if (bundles_ > 0) out_ << bundles_ << " bundle header(s), ";
  out_ << packages_ << " package(s)" << (broken_ ? ", broken" : "") << "\n";
  // Damage found in the parts still returns true, so runInspect exits 0 for a broken file. Only an
  // unknown magic makes it fail.
  return true;
}

void Inspector::headerPart() {
  // The header is counted before its record is read, so a header that is too short still shows up
  // in the summary.
  if (reader_.partType() == kPartHeader) {
    ++packages_;
  } else {
    ++bundles_;
  }
  HeaderRecord record;
  if (!walk_.readHeaderRecord(&record)) {
    out_ << "  header record shorter than 32 bytes (broken)\n";
    broken_ = true;
    return;
  }
  out_ << "  name \"" << escapeText(record.name) << "\"\n"
       << "  version " << formatVersionWithCode(record.version) << "\n"
       << "  built " << formatUtc(record.buildTime) << " (" << record.buildTime
       << ")\n"
       << "  flags " << formatFlags(record.flags)
       << (record.hasFlags ? "" : " (32-byte record)") << "\n";
}

void Inspector::textPart() {
  const uint32_t length = reader_.partLength();
  // For example, a 3000-byte note shows 1024 bytes and then "... (1976 more bytes)".
  const uint32_t shown = length < kTextShown ? length : kTextShown;
  std::string text(shown, '\0');
  reader_.read(&text[0], shown);
  // gcount gives the bytes actually read. A part cut off by the end of the file therefore also
  // reports the missing bytes as "more bytes".
  text.resize(static_cast<size_t>(reader_.gcount()));
  // A short read leaves the stream in a failed state. Clearing it lets the walk go on to the next
  // part.
  reader_.clear();
  out_ << "  \"" << escapeText(text) << "\"";
  if (text.size() < length)
    out_ << " ... (" << length - text.size() << " more bytes)";
  out_ << "\n";
}

void Inspector::listPart() {
  std::vector<Dependency> list;
  const bool ok = readDependencyList(reader_, &list);
  // The entries read before a cut are still printed below, after the "cut short" note.
  reader_.clear();
  out_ << "  " << list.size() << " entr" << (list.size() == 1 ? "y" : "ies")
       << (ok ? "" : ", list cut short (broken)") << "\n";
  if (!ok) broken_ = true;
  for (const Dependency& d : list) {
    // A bound of 0 is shown as "any", matching an empty MIN or MAX field in a dependency spec.
    out_ << "    " << escapeText(d.name) << "  min "
         << (d.minVersion ? formatVersionWithCode(d.minVersion) : "any")
         << "  max "
         << (d.maxVersion ? formatVersionWithCode(d.maxVersion) : "any")
         << "  order " << d.order << "\n";
  }
}

void Inspector::archivePart() {
  // The archive part is inflated as it is read through the reader's own buffer, so no more than a
  // chunk is held at a time.
  InflateStream archive(reader_.rdbuf());
  out_ << "  mode     cpu  size        name\n";
  uint32_t records = 0;
  uint64_t dataBytes = 0;
  for (;;) {
    ArchiveRecordHeader record;
    const RecordHeaderRead read = readArchiveRecordHeader(archive, &record);
    if (read == RecordHeaderRead::kEnd) break;
    if (read == RecordHeaderRead::kCutShort) {
      out_ << "  archive ends inside a record header (" << archive.gcount()
           << " bytes)\n";
      broken_ = true;
      break;
    }
    const uint32_t mode = record.mode;
    const uint32_t size = record.size;
    std::string name(record.nameLength, '\0');
    archive.read(&name[0], record.nameLength);
    if (archive.gcount() != record.nameLength) {
      out_ << "  archive ends inside a record name\n";
      broken_ = true;
      break;
    }
    ++records;
    // dataBytes is 64 bits wide, so many records of up to 4 GiB each cannot overflow the total.
    dataBytes += size;
    char line[64];
    snprintf(line, sizeof(line), "  %s  %-3u  %-10u  ",
             formatMode(mode).c_str(), static_cast<unsigned>(record.cpuClass),
             size);
    out_ << line << escapeText(name);
    bool ok = true;
    // Symlink targets up to kTextShown bytes are read and printed. Longer targets are skipped like
    // file data.
    if ((mode & kModeTypeMask) == kModeSymlink && size <= kTextShown) {
      std::string target(size, '\0');
      archive.read(&target[0], size);
      ok = archive.gcount() == static_cast<std::streamsize>(size);
      if (ok) out_ << " -> " << escapeText(target);
    } else {
      archive.seekg(size, std::ios_base::cur);
      ok = !archive.fail();
    }
    out_ << "\n";
    if (!ok) {
      out_ << "  archive ends inside the data of " << escapeText(name) << "\n";
      broken_ = true;
      break;
    }
  }
  // produced is the number of bytes the inflater has output so far, which can exceed the record
  // data because headers and names are counted too.
  out_ << "  " << records << " record(s), " << dataBytes << " data bytes, "
       << archive.buf()->produced << " bytes inflated\n";
}

void Inspector::signaturePart() {
  const uint32_t length = reader_.partLength();
  // signatureLength decides which signatures a part of this length holds, returning 0 when the
  // installer would reject it as too short.
  const uint32_t signature = signatureLength(length);
  const char* layout = signature == 0 ? "too short: rejected"
                       : signature == kLegacySignatureLength
                           ? "legacy signature"
                           : "legacy and Ed25519 signatures";
  out_ << "  " << layout;
  if (length != 0 && length != kLegacySignatureLength &&
      length != kFullSignatureLength) {
    out_ << " (" << length << " bytes, unusual)";
  }
  out_ << "\n";
}

}  // namespace

int runInspect(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  OptionSet options;
  std::string error;
  if (!options.parse(args, {{"help", 'h', false, false}}, &error)) {
    err << "orpkg inspect: " << error << "\n" << kInspectUsage;
    return kExitUsage;
  }
  if (options.has("help")) {
    out << kInspectUsage;
    return kExitOk;
  }
  if (options.positional().size() != 1) {
    err << kInspectUsage;
    return kExitUsage;
  }
  const std::string& path = options.positional()[0];
  PartWalk walk(path);
  struct stat st;
  // stat checks that the path is a regular file and supplies the on-disk size that run compares
  // with the declared length.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !walk.opened()) {
    err << "orpkg inspect: cannot read " << path << "\n";
    return kExitFailure;
  }
  Inspector inspector(walk, out);
  if (!inspector.run(static_cast<uint64_t>(st.st_size))) {
    err << "orpkg inspect: " << path << " is not a package file\n";
    return kExitFailure;
  }
  return kExitOk;
}
