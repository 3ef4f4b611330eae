/*
 * Tests the package and archive writers by writing into in-memory or pipe-like buffers and reading
 * the result back through PackageReader, InflateStream and the record parser from the stream
 * fixtures. The package tests cover the length that finish patches into the file header, the
 * refusal to patch an unseekable sink, a metadata round trip for both a plain package and a
 * bundle, and agreement between the writer's digest and the reader's. The archive tests build a
 * scratch tree on disk, add its entries to ArchiveWriter, then decode the compressed bytes with
 * inflateAll. Short data sources must make both writers fail.
 */
#include "tools/package_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "package/inflate_stream_buf.h"
#include "package/package_reader.h"
#include "package/stream_fixtures.h"
#include "repo/package.h"
#include "support/test_support.h"

namespace {

using stream_fixtures::ParsedRecord;
using stream_fixtures::PipeSink;
using stream_fixtures::readRecords;

// finish writes the total length into the file header in place, and the reader then reports that
// length together with the magic given to the constructor.
TEST(PackageWriter, PatchesTheFileLength) {
  std::stringbuf out;
  PackageWriter w(&out, kUnrecordedMagic);
  ASSERT_TRUE(w.writeHeaderPart(kPartHeader, "x", 1, 2, 3));
  ASSERT_TRUE(w.writePart(kPartSignature, "s"));
  ASSERT_TRUE(w.finish());
  const std::string bytes = out.str();
  EXPECT_EQ(w.bytesWritten(), bytes.size());
  // Each part costs 6 bytes before its data, as the later 10-byte growth for the 4-byte "more"
  // part shows. So here the header part carries 36 bytes of data and the signature part 1.
  EXPECT_EQ(bytes.size(), 8u + 6 + 36 + 6 + 1);
  std::istringstream in(bytes);
  PackageReader reader(in, false, nullptr);
  EXPECT_EQ(reader.magic(), kUnrecordedMagic);
  EXPECT_EQ(reader.totalLength(), bytes.size());
  // Writing continues after the patch, at the end.
  ASSERT_TRUE(w.writePart(70, "more"));
  ASSERT_TRUE(w.finish());
  EXPECT_EQ(out.str().size(), bytes.size() + 10);
  // The first 8 bytes may differ because the second finish patches in the new total length.
  // Everything after the file header must stay exactly as it was first written.
  EXPECT_EQ(out.str().substr(0, bytes.size()).substr(8), bytes.substr(8));
}

// PipeSink cannot seek, so finish cannot go back to patch the length and returns false. The 8
// header bytes and the 7-byte part (6 + 1) still reach the sink.
TEST(PackageWriter, UnseekableOutputCannotBePatched) {
  PipeSink out;
  PackageWriter w(&out);
  ASSERT_TRUE(w.writePart(70, "x"));
  EXPECT_FALSE(w.finish());
  EXPECT_EQ(out.str().size(), 8u + 7);
}

// A record written with writeMetadata reads back field for field.
TEST(PackageWriter, MetadataRoundTrip) {
  // Going by the checks below, each brace list fills name, minVersion, maxVersion and order, in
  // that order.
  Package p("sixteen-letters!");
  p.version = 0x06310203;
  p.buildTime = 0x5F000000;
  p.flags = kFlagBootImage;
  p.text24 = "24";
  p.architecture = "powerpc";
  // The text has an embedded NUL and is built with an explicit length so it is not cut at the
  // zero. The round trip must keep all 4 bytes.
  p.text2 = std::string("two\0", 4);
  p.note = "note";
  p.depends = {{"dep", 1, 2, 0}, {"dep2", 0, 0, 0}};
  p.provides = {{"prov", 0, 0, -7}};
  p.conflicts = {{"con", 5, 0, 0}};
  // The loop covers writeMetadata both as a package and as a bundle. The reader asks for both
  // header kinds, so whichever one is written is seen.
  for (bool bundle : {false, true}) {
    SCOPED_TRACE(bundle ? "bundle" : "package");
    p.isBundle = bundle;
    std::stringbuf out;
    PackageWriter w(&out);
    ASSERT_TRUE(w.writeMetadata(p));
    // The empty image part is what sets storedAsImage, which is checked last.
    ASSERT_TRUE(w.writePart(kPartImage, ""));
    ASSERT_TRUE(w.finish());
    std::istringstream in(out.str());
    PackageReader reader(in, true, nullptr);
    reader.wantParts({kPartBundleHeader, kPartHeader, kPartText24,
                      kPartArchitecture, kPartText2, kPartNote, kPartDepends,
                      kPartProvides, kPartConflicts, kPartImage});
    // The reader is moved to the first wanted part before readPackageHeader is called.
    reader.nextPart();
    Package q;
    ASSERT_TRUE(readPackageHeader(reader, &q));
    EXPECT_EQ(q.name, p.name);
    EXPECT_EQ(q.version, p.version);
    EXPECT_EQ(q.buildTime, p.buildTime);
    EXPECT_EQ(q.flags, p.flags);
    EXPECT_EQ(q.isBundle, bundle);
    EXPECT_EQ(q.text24, p.text24);
    EXPECT_EQ(q.architecture, p.architecture);
    EXPECT_EQ(q.text2, p.text2);
    EXPECT_EQ(q.note, p.note);
    ASSERT_EQ(q.depends.size(), 2u);
    EXPECT_EQ(q.depends[0].maxVersion, 2u);
    EXPECT_EQ(q.depends[1].name, "dep2");
    ASSERT_EQ(q.provides.size(), 1u);
    EXPECT_EQ(q.provides[0].order, -7);
    ASSERT_EQ(q.conflicts.size(), 1u);
    EXPECT_EQ(q.conflicts[0].minVersion, 5u);
    EXPECT_TRUE(q.storedAsImage);
  }
}

// The writer's digest at a signature part equals what the reader computes
// over the same bytes, for both digests and for the second package of a file.
TEST(PackageWriter, DigestMatchesTheReader) {
  // Each case gives the expected digest length: 20 bytes (SHA-1) when no digest selector part is
  // written, 32 when a selector comes before or after the header.
  struct Case {
    const char* label;
    bool selectorBefore, selectorAfter, twoPackages;
    size_t size;
  };
  const Case cases[] = {
      {"SHA-1", false, false, false, 20},
      {"selector before the header", true, false, false, 32},
      {"selector after the header", false, true, false, 32},
      {"second package", false, false, true, 20},
      {"second package after a selector", true, false, true, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::stringbuf out;
    PackageWriter w(&out);
    std::vector<uint8_t> expected;
    // With two packages in one stream, expected is overwritten and ends up holding the digest at
    // the second signature. The reader below also moves on to that second signature.
    for (int n = 0; n < (c.twoPackages ? 2 : 1); ++n) {
      // The selector goes only before the first package, so in the last case the second package's
      // 32-byte digest depends on a selector that belongs to the first.
      if (c.selectorBefore && n == 0) w.writePart(kPartDigestSelector, "");
      w.writeHeaderPart(kPartHeader, "p" + std::to_string(n), 1, 2, 0, false);
      if (c.selectorAfter) w.writePart(kPartDigestSelector, "sel");
      w.writeTextPart(kPartArchitecture, "powerpc");
      // Part 60 has no named constant, so both sides must digest a part they do not know the same
      // way.
      w.writePart(60, "unknown part");
      // The digest is taken between beginPart and the 3 signature bytes, so the signature data is
      // not part of it.
      w.beginPart(kPartSignature, 3);
      expected = w.finishDigest();
      w.write("sig", 3);
    }
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(expected.size(), c.size);

    std::istringstream in(out.str());
    PackageReader reader(in, true, nullptr);
    reader.wantParts({kPartSignature});
    ASSERT_EQ(reader.nextPart(), kPartSignature);
    if (c.twoPackages) {
      ASSERT_EQ(reader.nextPart(), kPartSignature);
    }
    // The reader finishes its digest at the signature part it stopped at, which is the same point
    // where the writer took its digest.
    reader.finishDigest();
    EXPECT_EQ(std::vector<uint8_t>(reader.digest(), reader.digest() + c.size),
              expected);
  }
}

// Wraps the compressed bytes as an archive part, reads that part back, inflates it and parses
// every record. Failures are gtest expectations that do not abort, so callers must check the
// record count.
std::vector<ParsedRecord> inflateAll(const std::string& compressed) {
  std::stringbuf packaged;
  PackageWriter w(&packaged);
  std::stringbuf archive(compressed);
  EXPECT_TRUE(w.writePartFrom(kPartArchive, &archive,
                              static_cast<uint32_t>(compressed.size())));
  std::istringstream in(packaged.str());
  PackageReader reader(in, false, nullptr);
  reader.wantParts({kPartArchive});
  EXPECT_EQ(reader.nextPart(), kPartArchive);
  InflateStream inflating(reader.rdbuf());
  std::vector<ParsedRecord> records;
  EXPECT_TRUE(readRecords(inflating, &records));
  return records;
}

TEST(ArchiveWriter, AddsFilesFromDisk) {
  ScratchDir dir;
  std::string big(50000, '\0');
  // Multiplying i by 7 and truncating to char gives varied rather than uniform bytes across the
  // 50000-byte file.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(writeFile(dir.at("root/bin/tool"), big));
  // Mode 0755 on a regular file is expected back as 0x81ED, that is the 0x8000 regular-file type
  // plus 0755.
  ASSERT_EQ(chmod(dir.at("root/bin/tool").c_str(), 0755), 0);
  ASSERT_TRUE(writeFile(dir.at("root/etc/empty"), ""));
  ASSERT_EQ(symlink("../bin/tool", dir.at("root/etc/link").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.at("root/fifo").c_str(), 0600), 0);

  std::stringbuf out;
  ArchiveWriter archive(&out);
  // The third argument sets cpu class 2. The other calls leave it at its default.
  EXPECT_TRUE(archive.addFromDisk(dir.at("root/bin/tool"), "bin/tool", 2));
  // A directory adds a single record with no data and not its contents. That is why six calls
  // yield only four records.
  EXPECT_TRUE(archive.addFromDisk(dir.at("root/etc"), "etc"));
  // A leading slash in the archive name is kept exactly as given.
  EXPECT_TRUE(archive.addFromDisk(dir.at("root/etc/empty"), "/etc/empty"));
  EXPECT_TRUE(archive.addFromDisk(dir.at("root/etc/link"), "etc/link"));
  // A FIFO and a missing path are both refused, yet ok() stays true afterwards, so these refusals
  // do not spoil the archive.
  EXPECT_FALSE(archive.addFromDisk(dir.at("root/fifo"), "fifo"));
  EXPECT_FALSE(archive.addFromDisk(dir.at("root/missing"), "missing"));
  ASSERT_TRUE(archive.ok());
  ASSERT_TRUE(archive.finish());
  // Once finish has run, further records are refused.
  EXPECT_FALSE(archive.addBytes(FileRecord(), "late"));

  const std::vector<ParsedRecord> records = inflateAll(out.str());
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].name, "bin/tool");
  EXPECT_EQ(records[0].mode, 0x81ED);
  EXPECT_EQ(records[0].cpuClass, 2);
  EXPECT_TRUE(records[0].data == big);
  EXPECT_EQ(records[1].mode & 0xF000, 0x4000);
  EXPECT_EQ(records[1].data, "");
  EXPECT_EQ(records[2].name, "/etc/empty");
  EXPECT_EQ(records[2].mode & 0xF000, 0x8000);
  // The symlink's record carries the 0xA000 type, and its data is the link target text rather than
  // the target file's content.
  EXPECT_EQ(records[3].mode & 0xF000, 0xA000);
  EXPECT_EQ(records[3].data, "../bin/tool");
}

// The record declares 10 bytes but its source holds only 5, so adding it fails. The failure
// sticks: ok and finish both report false afterwards.
TEST(ArchiveWriter, ShortDataSourceFails) {
  std::stringbuf out;
  ArchiveWriter archive(&out);
  FileRecord r;
  r.name = "f";
  r.size = 10;
  std::stringbuf data("12345");
  EXPECT_FALSE(archive.addRecord(r, &data));
  EXPECT_FALSE(archive.ok());
  EXPECT_FALSE(archive.finish());
}

// writePartFrom needs the full stated length from its source, so 3 bytes for a 4-byte part fails.
TEST(PackageWriter, PartFromShortSourceFails) {
  std::stringbuf out;
  PackageWriter w(&out);
  std::stringbuf content("abc");
  EXPECT_FALSE(w.writePartFrom(kPartArchive, &content, 4));
}

}  // namespace
