// The file archive: inflation of arbitrary compressed bytes, and the record
// walk of extractFiles over arbitrary inflated bytes.
//
// Mode 0 (first input byte even): the rest is a file archive part's content.
// The inflating stream is read with reads of varying size, put-backs and
// forward seeks; zlib driven directly over the same bytes is the reference:
// what the stream yields is always a prefix of zlib's output, and all of it
// when zlib reaches the end of the compressed stream.
//
// Mode 1 (first byte odd): the rest is deflated here and becomes the archive
// of a package, so every input reaches the record parsing. A small model of
// the record layout says which files must be staged with which content;
// every staged path must lie under "/flash" and the cancel must leave
// "/flash" and "/ram" empty again.
#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "fuzz/scratch_root.h"
#include "package/file_extraction.h"
#include "package/format.h"
#include "package/inflate_stream_buf.h"
#include "package/package_names.h"
#include "package/package_reader.h"
#include "repo/package.h"
#include "staging/manifest.h"
#include "tools/package_writer.h"

namespace {

const size_t kOutputCap = 8u << 20;

[[noreturn]] void fault(const std::string& what) {
  fprintf(stderr, "inflate fuzzer: %s\n", what.c_str());
  abort();
}

// zlib over the whole input at once: its output until the end of the
// compressed stream, an error, or the cap.
std::string referenceInflate(const std::string& compressed, bool* complete) {
  *complete = false;
  z_stream z = {};
  if (inflateInit(&z) != Z_OK) fault("inflateInit");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char block[16384];
  while (out.size() < kOutputCap) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    const int result = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof block - z.avail_out);
    if (result == Z_STREAM_END) {
      *complete = true;
      break;
    }
    if (result != Z_OK) break;
  }
  inflateEnd(&z);
  return out;
}

std::string packageAround(const std::string& archive) {
  std::stringbuf file;
  PackageWriter writer(&file);
  writer.writeHeaderPart(kPartHeader, "fz", 0x01006600, 0, 0);
  writer.writePart(kPartArchive, archive);
  writer.finish();
  return file.str();
}

void inflateMode(const std::string& compressed) {
  bool complete = false;
  const std::string reference = referenceInflate(compressed, &complete);

  std::istringstream source(packageAround(compressed));
  PackageReader reader(source, true, nullptr);
  reader.wantParts({kPartArchive});
  if (reader.nextPart() != kPartArchive) fault("no archive part");
  InflateStream archive(reader.rdbuf());

  size_t offset = 0;
  char buffer[3000];
  for (size_t step = 0; offset < kOutputCap; ++step) {
    const size_t choice = (step * 2654435761u) >> 7;
    if (choice % 7 == 3) {
      // A forward seek passes over bytes without handing them out.
      const size_t skip = choice % 2000;
      archive.seekg(static_cast<std::streamoff>(skip), std::ios::cur);
      if (!archive) break;
      offset += skip;
      if (offset > reference.size()) fault("seek beyond zlib's output");
      continue;
    }
    if (choice % 5 == 1) {
      const int c = archive.get();
      if (c == EOF) break;
      archive.unget();
      if (!archive) fault("a byte just read cannot be put back");
    }
    const size_t want = 1 + choice % sizeof buffer;
    archive.read(buffer, static_cast<std::streamsize>(want));
    const size_t got = static_cast<size_t>(archive.gcount());
    if (reference.compare(offset, got, buffer, got) != 0 ||
        offset + got > reference.size())
      fault("inflated bytes differ from zlib's");
    offset += got;
    if (got < want) break;
  }
  if (complete && offset < reference.size() && offset < kOutputCap)
    fault("the stream ended before zlib's output did");
}

// What extractFiles must stage for the inflated record bytes: target ->
// content, in the order of the records; "broken" when a record name is cut
// short or unusable.
struct Expected {
  std::map<std::string, std::string> staged;
  bool broken = false;
};

Expected modelRecords(const std::string& records,
                      const InstalledPackage& package) {
  Expected expected;
  size_t pos = 0;
  ArchiveRecordHeader header;
  while (decodeArchiveRecordHeader(records.data() + pos, records.size() - pos,
                                   &header)) {
    const uint32_t mode = header.mode;
    const uint8_t cpuClass = header.cpuClass;
    const uint32_t size = header.size;
    const uint32_t nameLength = header.nameLength;
    pos += kArchiveRecordHeaderSize;
    if (records.size() - pos < nameLength) {
      expected.broken = true;
      return expected;
    }
    const std::string name = records.substr(pos, nameLength);
    pos += nameLength;
    if (!isUsableArchiveName(name)) {
      expected.broken = true;
      return expected;
    }
    // A regular file must be named like a file, not like a directory.
    const bool regular = (mode & kModeTypeMask) == kModeRegularFile;
    const size_t slash = name.rfind('/');
    const std::string last =
        slash == std::string::npos ? name : name.substr(slash + 1);
    if (regular && (last.empty() || last == ".")) {
      expected.broken = true;
      return expected;
    }
    // The fuzz process has no processor class: class-bound files are
    // passed over like everything that is not a regular file.
    if (!regular || cpuClass != 0) {
      if (records.size() - pos < size) return expected;
      pos += size;
      continue;
    }
    if (records.size() - pos < size) {
      expected.broken = true;
      return expected;
    }
    expected.staged[extractionTarget(package, name)] =
        records.substr(pos, size);
    pos += size;
  }
  return expected;
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void extractMode(const std::string& records, bool disabled) {
  std::stringbuf compressed;
  {
    ArchiveWriter writer(&compressed);
    writer.addRaw(records.data(), records.size());
    writer.finish();
  }
  std::istringstream source(packageAround(compressed.str()));
  PackageReader reader(source, true, nullptr);
  reader.wantParts({kPartArchive});
  if (reader.nextPart() != kPartArchive) fault("no archive part");

  InstalledPackage package("fz");
  package.disabled = disabled;
  const Expected expected = modelRecords(records, package);
  Manifest manifest;
  Console console;
  console.quiet = true;
  const bool ok = extractFiles(console, package, manifest, reader);

  for (const auto& entry : manifest.entries()) {
    if (!underFlash(entry.first))
      fault("a file is staged outside /flash: " + entry.first);
    if (entry.second.kind != ManifestOp::StagedMove)
      fault("extraction made an entry other than a staged move");
    const std::string& temp = entry.second.argument;
    if (temp.compare(0, 7, "/flash/") != 0 && temp.compare(0, 5, "/ram/") != 0)
      fault("a temporary file outside /flash and /ram: " + temp + " for " +
            entry.first);
  }
  if (ok) {
    if (expected.broken) fault("a broken archive was extracted");
    if (manifest.size() != expected.staged.size())
      fault("other files staged than the archive holds");
    for (const auto& file : expected.staged) {
      auto entry = manifest.entries().find(file.first);
      if (entry == manifest.entries().end()) fault("a file was not staged");
      if (fileContent(entry->second.argument) != file.second)
        fault("a staged file differs from its record");
      if (package.files.count(file.first) == 0)
        fault("a staged file is not among the package's files");
    }
  } else if (!expected.broken) {
    // The scratch file systems are larger than any input, so staging cannot
    // run out of room.
    fault("a sound archive was refused");
  }
  cancelManifest(manifest);
  if (treeState("/flash").size() != 1) fault("cancel left files in /flash");
  if (treeState("/ram").size() != 1) fault("cancel left files in /ram");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  enterScratchRoot(*argc, *argv, ScratchRootOptions());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    inflateMode(rest);
  } else {
    extractMode(rest, (data[0] & 2) != 0);
  }
  return 0;
}
