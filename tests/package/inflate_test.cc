/*
 * Builds deflated archives with ArchiveWriter, wraps each one as the archive part of a package
 * with PackageWriter, and reads it back through an InflateStream layered on the PackageReader's
 * buffer. The cases check what inflates: whole records, put-back bytes and forward seeks. They
 * also check the produced counter and the outcome reported for intact, cut-short and corrupt
 * streams. After inflating, the reader must still move on to the signature part. An InflateStream
 * is built only once the reader stands on the archive part, which ArchiveFixture arranges. The
 * digest check shows that the part's unread remainder is still hashed by the next nextPart.
 */
#include "package/inflate_stream_buf.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "stream_fixtures.h"
#include "tools/package_writer.h"

namespace {

using stream_fixtures::ParsedRecord;
using stream_fixtures::readRecords;
using stream_fixtures::sha1Of;
using Outcome = InflateStreamBuf::Outcome;

// Data that compresses poorly enough to span many input and output blocks.
std::string noise(size_t n, uint32_t seed) {
  // Each byte takes bits 16 to 21 of the next generator state, so it lies in 0..63. The sequence
  // depends only on the seed, so every case sees the same data on each run.
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>((seed >> 16) & 0x3F);
  }
  return s;
}

// Writes each file as a record through ArchiveWriter and returns the stream. The compressedSize
// check ties the writer's own count to the bytes that reached the buffer. EXPECT is used rather
// than ASSERT because ASSERT can only appear in a function returning void.
std::string deflated(
    const std::vector<std::pair<FileRecord, std::string>>& files) {
  std::stringbuf out;
  ArchiveWriter archive(&out);
  for (const auto& f : files) EXPECT_TRUE(archive.addBytes(f.first, f.second));
  EXPECT_TRUE(archive.finish());
  EXPECT_EQ(archive.compressedSize(), out.str().size());
  return out.str();
}

// A package holding `archive` as its file archive part (declared `length`
// bytes, the true size by default), followed by a signature part.
std::string packageWith(const std::string& archive, int64_t length = -1) {
  std::stringbuf out;
  PackageWriter w(&out);
  w.writeHeaderPart(kPartHeader, "pkg", 1, 2, 0);
  // A negative length keeps the true archive size. Any other value goes into the part header,
  // while all archive bytes still follow it.
  w.beginPart(kPartArchive, length >= 0
                                ? static_cast<uint32_t>(length)
                                : static_cast<uint32_t>(archive.size()));
  w.write(archive.data(), archive.size());
  w.writePart(kPartSignature, "signature");
  EXPECT_TRUE(w.finish());
  return out.str();
}

// Opens a package from bytes with digesting on and no copy target, and leaves the reader on the
// archive part. Standing there is the precondition for building an InflateStream over
// reader.rdbuf(). The reader is handed the stream object, so in must be constructed first, which
// its earlier declaration ensures.
struct ArchiveFixture {
  explicit ArchiveFixture(const std::string& bytes)
      : in(bytes), reader(in, true, nullptr) {
    reader.wantParts({kPartArchive, kPartSignature});
    EXPECT_EQ(reader.nextPart(), kPartArchive);
  }
  std::istringstream in;
  PackageReader reader;
};

FileRecord record(const std::string& name, uint16_t mode = 0x81ED,
                  uint8_t cpuClass = 0) {
  FileRecord r;
  r.name = name;
  r.mode = mode;
  r.cpuClass = cpuClass;
  return r;
}

TEST(InflateStream, RecordsRoundTrip) {
  const std::vector<std::pair<FileRecord, std::string>> files = {
      {record("bin/small"), "hello"},
      {record("/lib/big.so", 0x81A4, 3), noise(70000, 1)},
      {record("etc"), ""},
      {record("var/dir", 0x41ED), ""},
      {record("lnk", 0xA1FF), "bin/small"},
      {record(std::string(300, 'n')), noise(4096, 2)},
  };
  // The cases cover a short file, a 70000-byte file spanning many blocks, empty data, a name with
  // a leading slash and a 300-character name.
  ArchiveFixture f(packageWith(deflated(files)));
  InflateStream inflating(f.reader.rdbuf());
  std::vector<ParsedRecord> parsed;
  ASSERT_TRUE(readRecords(inflating, &parsed));
  ASSERT_EQ(parsed.size(), files.size());
  uint32_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first.name);
    EXPECT_EQ(parsed[i].mode, files[i].first.mode);
    EXPECT_EQ(parsed[i].cpuClass, files[i].first.cpuClass);
    EXPECT_EQ(parsed[i].name, files[i].first.name);
    EXPECT_TRUE(parsed[i].data == files[i].second);
    // Each record adds 30 bytes plus its name and its data to the inflated total; for example,
    // bin/small gives 30 + 9 + 5 = 44. The produced counter must equal the sum over all six
    // records.
    total += 30 + files[i].first.name.size() + files[i].second.size();
  }
  EXPECT_EQ(inflating.buf()->produced, total);
  // Once the inflated data has been read to its end, the reader can still step on to the signature
  // part.
  EXPECT_EQ(f.reader.nextPart(), kPartSignature);
}

TEST(InflateStream, EmptyArchiveEndsAtOnce) {
  ArchiveFixture f(packageWith(deflated({})));
  InflateStream inflating(f.reader.rdbuf());
  // With no files, the first get already reports the end of the data and nothing has been
  // produced.
  EXPECT_EQ(inflating.get(), std::char_traits<char>::eof());
  EXPECT_EQ(inflating.buf()->produced, 0u);
  EXPECT_EQ(f.reader.nextPart(), kPartSignature);
}

// One byte can be put back across a refill of the get area.
TEST(InflateStream, PutBackAcrossRefill) {
  const std::string data = noise(10000, 3);
  std::stringbuf out;
  ArchiveWriter archive(&out);
  // addRaw puts the bytes into the stream without record framing, so the inflated output equals
  // data and can be indexed directly.
  ASSERT_TRUE(archive.addRaw(data.data(), data.size()));
  ASSERT_TRUE(archive.finish());
  ArchiveFixture f(packageWith(out.str()));
  InflateStream inflating(f.reader.rdbuf());
  std::string first(4096, '\0');
  ASSERT_TRUE(inflating.read(&first[0], 4096));
  // After exactly 4096 bytes, the next get returns data[4096]. The two ungets step back over it
  // and over data[4095], the last byte of the first read. get must then return data[4095] again,
  // followed by data[4096].
  EXPECT_EQ(inflating.get(), data[4096]);
  ASSERT_TRUE(inflating.unget());
  ASSERT_TRUE(inflating.unget());
  EXPECT_EQ(inflating.get(), data[4095]);
  EXPECT_EQ(inflating.get(), data[4096]);
}

// Forward seeks read and discard; they fail when the data ends first, and a
// seek from the end is refused.
TEST(InflateStream, ForwardSeek) {
  const std::string data = noise(20000, 4);
  std::stringbuf out;
  ArchiveWriter archive(&out);
  ASSERT_TRUE(archive.addRaw(data.data(), data.size()));
  ASSERT_TRUE(archive.finish());
  const std::string package = packageWith(out.str());
  struct Case {
    const char* label;
    std::streamoff first, skip;
    std::ios_base::seekdir dir;
    bool ok;
  };
  // Reading 10 and skipping 100 lands on data[110], and reading 1 and skipping 12345 lands on
  // data[12346]. Skipping 19999 from 0 leaves only the last byte. Reading 5 and skipping 20000
  // would need position 20005 of 20000 bytes, so that seek fails. A seek relative to the end fails
  // whatever the amount.
  const Case cases[] = {
      {"within the first block", 10, 100, std::ios_base::cur, true},
      {"across several blocks", 1, 12345, std::ios_base::cur, true},
      {"to the last byte", 0, 19999, std::ios_base::cur, true},
      {"past the end", 5, 20000, std::ios_base::cur, false},
      {"from the end", 0, -1, std::ios_base::end, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts from a fresh fixture and stream, because a seek consumes the data it passes
    // and a failed seek leaves the stream failed.
    ArchiveFixture f(package);
    InflateStream inflating(f.reader.rdbuf());
    std::string head(static_cast<size_t>(c.first), '\0');
    ASSERT_TRUE(inflating.read(&head[0], c.first));
    inflating.seekg(c.skip, c.dir);
    EXPECT_EQ(!inflating.fail(), c.ok);
    if (c.ok) {
      EXPECT_EQ(inflating.get(), data[static_cast<size_t>(c.first + c.skip)]);
    }
  }
}

// Damaged or truncated archives read as an early end of the data; the rest
// of the part is left for the next nextPart, which digests it.
TEST(InflateStream, DamagedArchives) {
  std::vector<std::pair<FileRecord, std::string>> files = {
      {record("a"), noise(30000, 5)}, {record("b"), noise(30000, 6)}};
  const std::string good = deflated(files);
  // Two records with one-letter names and 30000 data bytes each inflate to 2 * 30 + 2 + 60000 =
  // 60062 bytes, counted the same way as in RecordsRoundTrip.
  const size_t fullSize = 2 * 30 + 2 + 60000;
  struct Case {
    const char* label;
    std::string archive;
    int64_t partLength;
    bool allData;  // every inflated byte arrives
    InflateStreamBuf::Outcome outcome;
  };
  std::string corruptHeader = good;
  // Zeroing the first byte of the zlib header makes the header invalid, so inflation stops with
  // kCorrupt before all the data arrives.
  corruptHeader[0] = 0x00;
  std::string corruptMiddle = good;
  // Inverts 64 bytes starting at the middle of the stream. Output flows until the decoder reaches
  // them, and then inflation stops with kCorrupt.
  for (size_t i = good.size() / 2; i < good.size() / 2 + 64; ++i) {
    corruptMiddle[i] = static_cast<char>(~corruptMiddle[i]);
  }
  const Case cases[] = {
      {"intact", good, -1, true, Outcome::kStreamEnd},
      {"zlib stream ends before the part", good + "trailing bytes", -1, true,
       Outcome::kStreamEnd},
      {"part ends before the zlib stream", good,
       static_cast<int64_t>(good.size() / 2), false, Outcome::kCutShort},
      {"corrupt zlib header", corruptHeader, -1, false, Outcome::kCorrupt},
      {"corrupt data", corruptMiddle, -1, false, Outcome::kCorrupt},
  };
  std::string whole;  // read from the intact case, which comes first
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string archive = c.archive;
    std::string package;
    if (c.partLength >= 0) {
      // The part holds only the first bytes of the zlib stream.
      archive = c.archive.substr(0, static_cast<size_t>(c.partLength));
      // Built by hand rather than with packageWith, so that the part header declares the truncated
      // size and a signature part still follows.
      std::stringbuf out;
      PackageWriter w(&out);
      w.writeHeaderPart(kPartHeader, "pkg", 1, 2, 0);
      w.writePart(kPartArchive, archive);
      w.writePart(kPartSignature, "signature");
      w.finish();
      package = out.str();
    } else {
      package = packageWith(archive);
    }
    ArchiveFixture f(package);
    std::string inflated;
    {
      // The inner scope ends this InflateStream before nextPart moves the reader to the signature
      // part.
      InflateStream inflating(f.reader.rdbuf());
      char chunk[1000];
      // read fails on the last, partial chunk, but gcount still holds its bytes. The loop
      // therefore also appends that final piece and stops only when a read yields nothing.
      while (inflating.read(chunk, sizeof(chunk)) || inflating.gcount() > 0) {
        inflated.append(chunk, static_cast<size_t>(inflating.gcount()));
      }
      EXPECT_EQ(inflated.size() == fullSize, c.allData);
      EXPECT_EQ(inflating.buf()->outcome(), c.outcome);
      // Short of a fault, what arrives is the real data; damaged data
      // inflates to something until the fault is found.
      if (whole.empty()) whole = inflated;
      // The intact case runs first and fills whole. The trailing-bytes and cut-short cases must
      // inflate a prefix of it.
      if (c.outcome != Outcome::kCorrupt) {
        EXPECT_TRUE(whole.compare(0, inflated.size(), inflated) == 0);
      }
      // produced counts every byte delivered, including bytes from a damaged stream.
      EXPECT_EQ(inflating.buf()->produced, inflated.size());
    }
    ASSERT_EQ(f.reader.nextPart(), kPartSignature);
    f.reader.finishDigest();
    // The digest covers everything after the 8-byte file header. That is the header part (a 6-byte
    // part header and a 36-byte record), the archive part's 6-byte header with all its content,
    // and the signature part's 6-byte header. The content counts even where inflating never read
    // it. In the cut-short case, archive holds only the truncated half.
    const size_t headerPart = 6 + 36;
    EXPECT_EQ(std::vector<uint8_t>(f.reader.digest(), f.reader.digest() + 20),
              sha1Of(package.substr(8, headerPart + 6 + archive.size() + 6)));
  }
}

}  // namespace
