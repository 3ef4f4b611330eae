/*
 * Builds package files byte by byte with the format encoders, then drives PackageReader,
 * readPackageHeader and readDependencyList over them. A reader is created on a stream and told
 * which part types it wants with wantParts. It is then moved with nextPart, which passes unwanted
 * parts and returns the type it stops on, or kNoPart. Reads then stay inside that part. The cases
 * cover header record sizes, the part left current after a header is read, the file header,
 * positions, and the end of the data at each place it can fall. They also cover skipping by seek
 * or by read, and which bytes the digest and the copy target see.
 */
#include "package/package_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "package/format.h"
#include "repo/file_read_buf.h"
#include "repo/package.h"
#include "stream_fixtures.h"
#include "support/test_support.h"

namespace {

using stream_fixtures::CountingSource;
using stream_fixtures::sha1Of;
using stream_fixtures::sha256Of;

// The parts the download directory scan wants.
const std::vector<int32_t> kScanTypes = {
    kPartBundleHeader, kPartHeader, kPartText24,  kPartArchitecture,
    kPartText2,        kPartNote,   kPartDepends, kPartProvides,
    kPartConflicts,    kPartImage};

// Hand-made container bytes: a file header and raw parts.
std::string fileHeader(uint32_t magic = kPackageMagic, uint32_t length = 0) {
  std::string s;
  // The file header takes 8 bytes, a magic word and a length; absolutePosition is 8 right after
  // it.
  encodeFileHeader({magic, length}, &s);
  return s;
}

// A part header that claims `length` bytes, without the content.
std::string partHeader(uint16_t type, uint32_t length) {
  std::string s;
  // A part header takes 6 bytes, which the position sums in WalksWantedPartsAndPositions rely on.
  encodePartHeader({type, length}, &s);
  return s;
}

std::string part(uint16_t type, const std::string& content) {
  return partHeader(type, static_cast<uint32_t>(content.size())) + content;
}

// Bytes the reader does not interpret hold something other than zeros, so
// that reading them would show.
std::string headerRecord(const std::string& name, uint32_t version,
                         uint32_t buildTime, const uint32_t* flags) {
  HeaderRecord record;
  record.name = name;
  record.version = version;
  record.buildTime = buildTime;
  record.flags = flags != nullptr ? *flags : 0;
  record.hasFlags = flags != nullptr;
  std::string s;
  encodeHeaderRecord(record, &s);
  // Overwrites bytes 24 to 31 of the encoded record with the text "reserved". The name, version,
  // build time and flags checks pass only if the decoder leaves these bytes alone. With flags the
  // record is 36 bytes; without them it is 32.
  return s.replace(24, 8, "reserved");
}

std::string header36(const std::string& name, uint32_t flags = 0) {
  return part(kPartHeader, headerRecord(name, 0x06300000, 1234, &flags));
}

// A list entry whose field that is not interpreted holds `ignored`.
std::string listEntry(const Dependency& entry, uint32_t ignored) {
  std::string s;
  encodeListEntry(entry, &s);
  std::string field;
  putFixed32(&field, ignored);
  // Bytes 20 to 23 are that field. DecodesEntries writes 0xFFFFFFFF and 0 there and expects the
  // decoded entries to be unaffected.
  return s.replace(20, 4, field);
}

std::string list(std::initializer_list<std::string> names, int claimed = -1) {
  std::string s;
  // The count written may differ from the number of entries that follow; for example, claimed = 2
  // with one name gives a list shorter than its count.
  encodeListCount(static_cast<uint16_t>(claimed >= 0 ? claimed : names.size()),
                  &s);
  for (const std::string& n : names) s += listEntry({n, 1, 2, 3}, 0xDEADBEEF);
  return s;
}

// readPackageHeader over hand-made files: which fields it fills, whether it
// succeeds, and which part the reader stands on afterwards.
TEST(ReadPackageHeader, Fixtures) {
  // Every byte of this value is different, so a byte-order or offset slip in the flags would
  // change it.
  const uint32_t kFlags = 0x01020304;
  struct Case {
    const char* label;
    std::string parts;  // everything after the file header
    bool ok;
    int32_t partAfter;
    std::function<void(const Package&)> check;
  };
  // ok is the result of readPackageHeader. partAfter is the part the reader stands on afterwards,
  // which is kNoPart once the file has been read to its end.
  const Case cases[] = {
      {"36-byte header record", header36("foo", kFlags), true, kNoPart,
       [&](const Package& p) {
         EXPECT_EQ(p.name, "foo");
         EXPECT_EQ(p.version, 0x06300000u);
         EXPECT_EQ(p.buildTime, 1234u);
         EXPECT_EQ(p.flags, kFlags);
         EXPECT_FALSE(p.isBundle);
         // With no architecture part, the field holds "i386".
         EXPECT_EQ(p.architecture, "i386");
       }},
      {"32-byte header record has no flags",
       part(kPartHeader, headerRecord("foo", 7, 8, nullptr)) +
           part(kPartArchitecture, "mipsbe"),
       true, kNoPart,
       [](const Package& p) {
         EXPECT_EQ(p.flags, 0u);
         EXPECT_EQ(p.version, 7u);
         EXPECT_EQ(p.architecture, "mipsbe");
       }},
      {"header record of 34 bytes",
       part(kPartHeader, headerRecord("foo", 7, 8, nullptr) + "ab"), true,
       kNoPart, [](const Package& p) { EXPECT_EQ(p.flags, 0u); }},
      {"header record shorter than 32 bytes",
       part(kPartHeader, headerRecord("foo", 7, 8, nullptr).substr(0, 31)),
       false, kPartHeader, nullptr},
      {"16-byte name without NUL", header36("abcdefghijklmnop"), true, kNoPart,
       [](const Package& p) { EXPECT_EQ(p.name, "abcdefghijklmnop"); }},
      {"three-letter name", header36("abc"), true, kNoPart,
       [](const Package& p) { EXPECT_EQ(p.name, "abc"); }},
      {"bundle header",
       part(kPartBundleHeader, headerRecord("bun", 1, 2, &kFlags)), true,
       kNoPart, [](const Package& p) { EXPECT_TRUE(p.isBundle); }},
      {"empty architecture part", header36("foo") + part(kPartArchitecture, ""),
       true, kNoPart, [](const Package& p) { EXPECT_EQ(p.architecture, ""); }},
      {"texts in order",
       header36("foo") + part(kPartText24, "t24") +
           part(kPartArchitecture, "powerpc") +
           part(kPartText2, std::string("two\0x", 5)) +
           part(kPartNote, "a note"),
       true, kNoPart,
       [](const Package& p) {
         EXPECT_EQ(p.text24, "t24");
         EXPECT_EQ(p.architecture, "powerpc");
         EXPECT_EQ(p.text2, std::string("two\0x", 5));
         EXPECT_EQ(p.note, "a note");
       }},
      {"architecture before text 24 leaves it unread",
       header36("foo") + part(kPartArchitecture, "arm") +
           part(kPartText24, "late"),
       true, kPartText24,
       [](const Package& p) {
         EXPECT_EQ(p.architecture, "arm");
         // Reading stops at the first part that comes out of the expected order. Text 24, placed
         // after the architecture, stays current and unread.
         EXPECT_EQ(p.text24, "");
       }},
      {"unknown parts are passed over",
       header36("foo") + part(99, "junk") + part(kPartArchitecture, "arm") +
           part(0, "") + part(kPartDepends, list({"dep"})) + part(77, "x"),
       true, kNoPart,
       [](const Package& p) {
         EXPECT_EQ(p.architecture, "arm");
         ASSERT_EQ(p.depends.size(), 1u);
         EXPECT_EQ(p.depends[0].name, "dep");
       }},
      {"lists in order",
       header36("foo") + part(kPartDepends, list({"a", "b"})) +
           part(kPartProvides, list({"c"})) +
           part(kPartConflicts, list({"d", "e", "f"})),
       true, kNoPart,
       [](const Package& p) {
         EXPECT_EQ(p.depends.size(), 2u);
         EXPECT_EQ(p.provides.size(), 1u);
         EXPECT_EQ(p.conflicts.size(), 3u);
         EXPECT_EQ(p.conflicts[2].name, "f");
       }},
      {"list with count 0", header36("foo") + part(kPartDepends, list({})),
       true, kNoPart, [](const Package& p) { EXPECT_TRUE(p.depends.empty()); }},
      {"list shorter than its count",
       header36("foo") + part(kPartProvides, list({"a"}, 2)), false,
       kPartProvides, nullptr},
      {"list without its count", header36("foo") + part(kPartConflicts, "\x01"),
       false, kPartConflicts, nullptr},
      {"image part stays current",
       header36("foo") + part(kPartNote, "n") + part(kPartImage, "img") +
           part(kPartArchive, "zz"),
       true, kPartImage,
       [](const Package& p) {
         // readPackageHeader stops on the image part and leaves it current, so the archive after
         // it is never reached.
         EXPECT_TRUE(p.storedAsImage);
         EXPECT_EQ(p.note, "n");
       }},
      // A text part is taken piece by piece: a length field larger than the
      // file yields what the file holds, and nothing is reserved for the
      // rest, not even for a part that claims 4 GiB.
      {"text part running past the end",
       header36("foo") + partHeader(kPartText24, 100) + "only this", true,
       kNoPart,
       [](const Package& p) {
         EXPECT_EQ(p.text24, "only this");
         // Only the 9 bytes the file holds are taken. The missing 91 don't make the read fail, and
         // the default architecture is kept.
         EXPECT_EQ(p.architecture, "i386");
       }},
      {"text part claiming 4 GiB",
       header36("foo") + partHeader(kPartNote, 0xFFFFFFFF) +
           std::string(5000, 'n'),
       true, kNoPart,
       [](const Package& p) {
         EXPECT_EQ(p.note, std::string(5000, 'n'));
         EXPECT_LT(p.note.capacity(), 1u << 20);
       }},
      {"list claiming 65535 entries holding one",
       header36("foo") + part(kPartDepends, list({"a"}, 0xFFFF)), false,
       kPartDepends, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::istringstream in(fileHeader() + c.parts);
    PackageReader reader(in, true, nullptr);
    reader.wantParts(kScanTypes);
    // nextPart runs once. When the first part is a bundle header, the left side fails and
    // partType, now kPartBundleHeader, satisfies the right.
    ASSERT_TRUE(reader.nextPart() == kPartHeader ||
                reader.partType() == kPartBundleHeader);
    Package p;
    EXPECT_EQ(readPackageHeader(reader, &p), c.ok);
    EXPECT_EQ(reader.partType(), c.partAfter);
    if (c.check) c.check(p);
  }
}

TEST(ReadPackageHeader, RefusesOtherParts) {
  std::istringstream in(fileHeader() + part(kPartArchitecture, "x"));
  PackageReader reader(in, false, nullptr);
  reader.wantParts(kScanTypes);
  ASSERT_EQ(reader.nextPart(), kPartArchitecture);
  Package p;
  // A reader standing on any other part, here the architecture, is refused.
  EXPECT_FALSE(readPackageHeader(reader, &p));
}

TEST(ReadDependencyList, DecodesEntries) {
  std::string content;
  encodeListCount(2, &content);
  content +=
      listEntry({"sixteen-letters!", 0x06300000, 0x07000000, -2}, 0xFFFFFFFF);
  content += listEntry({"ab", 0, 0, 0}, 0);
  std::istringstream in(fileHeader() + part(kPartMemberList, content));
  PackageReader reader(in, false, nullptr);
  reader.wantParts({kPartMemberList});
  ASSERT_EQ(reader.nextPart(), kPartMemberList);
  std::vector<Dependency> entries;
  ASSERT_TRUE(readDependencyList(reader, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "sixteen-letters!");
  EXPECT_EQ(entries[0].minVersion, 0x06300000u);
  EXPECT_EQ(entries[0].maxVersion, 0x07000000u);
  EXPECT_EQ(entries[0].order, -2);
  EXPECT_EQ(entries[1].name, "ab");
  EXPECT_EQ(entries[1].minVersion, 0u);
}

// The file header: magic words, the length, and files too short to have one.
TEST(PackageReader, FileHeader) {
  struct Case {
    const char* label;
    std::string bytes;
    bool good;
    uint32_t magic;
    uint32_t totalLength;
  };
  // totalLength is the header's length plus 8: 20 gives 28 and 5 gives 13, while 0xFFFFFFFC + 8
  // wraps to 4 in 32 bits. A file shorter than 8 bytes leaves magic at 0xFFFFFFFF and the length
  // at 0.
  const Case cases[] = {
      {"package", fileHeader(kPackageMagic, 20) + header36("a"), true,
       kPackageMagic, 28},
      {"unrecorded package", fileHeader(kUnrecordedMagic, 5) + header36("a"),
       true, kUnrecordedMagic, 13},
      {"bad magic", fileHeader(0xBAD0F11F, 20) + header36("a"), false,
       0xBAD0F11F, 28},
      {"length wraps", fileHeader(kPackageMagic, 0xFFFFFFFC), true,
       kPackageMagic, 4},
      {"empty file", "", false, 0xFFFFFFFF, 0},
      {"seven bytes", fileHeader().substr(0, 7), false, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::istringstream in(c.bytes);
    std::stringbuf copy;
    PackageReader reader(in, true, &copy);
    reader.wantParts(kScanTypes);
    EXPECT_EQ(static_cast<bool>(reader), c.good);
    EXPECT_EQ(reader.magic(), c.magic);
    EXPECT_EQ(reader.totalLength(), c.totalLength);
    // The copy target receives the 8 header bytes whenever a whole header was read, even with a
    // bad magic.
    EXPECT_EQ(copy.str(), c.magic == 0xFFFFFFFF ? "" : c.bytes.substr(0, 8));
    int32_t first = reader.nextPart();
    // A part follows only when the header is good and bytes remain after it; the wrap case has
    // none.
    EXPECT_EQ(first, c.good && c.bytes.size() > 8 ? kPartHeader : kNoPart);
    if (!c.good) {
      char byte;
      // A reader that failed on its file header refuses any read.
      EXPECT_FALSE(reader.read(&byte, 1));
    }
  }
}

TEST(PackageReader, WalksWantedPartsAndPositions) {
  const std::string bytes = fileHeader() + header36("a") + part(40, "xyz") +
                            part(kPartArchive, "12345") +
                            part(kPartSignature, "sig");
  std::istringstream in(bytes);
  PackageReader reader(in, false, nullptr);
  // The order of the wanted list does not matter: the signature is listed first, but the archive
  // comes first in the file.
  reader.wantParts({kPartSignature, kPartArchive});
  EXPECT_EQ(reader.absolutePosition(), 8u);
  ASSERT_EQ(reader.nextPart(), kPartArchive);
  EXPECT_EQ(reader.partLength(), 5u);
  // The file header takes 8 bytes, the header part 6 + 36, and part 40 takes 6 + 3. The archive's
  // own 6-byte header comes next, so its content starts at 65.
  const uint32_t archiveStart = 8 + 6 + 36 + 6 + 3 + 6;
  EXPECT_EQ(reader.partStart(), archiveStart);
  EXPECT_EQ(reader.absolutePosition(), archiveStart);
  char two[2];
  ASSERT_TRUE(reader.read(two, 2));
  EXPECT_EQ(reader.absolutePosition(), archiveStart + 2);
  // tellg counts from the start of the part, while absolutePosition counts from the start of the
  // file.
  EXPECT_EQ(reader.tellg(), std::streampos(2));
  ASSERT_EQ(reader.nextPart(), kPartSignature);
  // The three unread archive bytes are skipped, so 65 + 5 + 6 = 76, the start of the signature
  // content.
  EXPECT_EQ(reader.absolutePosition(), archiveStart + 5 + 6);
  EXPECT_EQ(reader.nextPart(), kNoPart);
  EXPECT_TRUE(reader.eof());
  EXPECT_EQ(reader.absolutePosition(), bytes.size());
  // A failed reader stays where it is.
  EXPECT_EQ(reader.nextPart(), kNoPart);
  EXPECT_EQ(reader.absolutePosition(), bytes.size());
}

TEST(PackageReader, EmptyWantedListSkipsEverything) {
  const std::string bytes =
      fileHeader() + header36("a") + part(kPartDepends, "");
  std::istringstream in(bytes);
  PackageReader reader(in, true, nullptr);
  // Without a wantParts call nothing is wanted, so the first nextPart passes every part and ends
  // at the end of the file.
  EXPECT_EQ(reader.nextPart(), kNoPart);
  EXPECT_EQ(reader.absolutePosition(), bytes.size());
}

TEST(PackageReader, ReadsStayInsideThePart) {
  std::istringstream in(fileHeader() + part(kPartText2, "abc") +
                        part(kPartNote, "def"));
  PackageReader reader(in, false, nullptr);
  reader.wantParts({kPartText2, kPartNote});
  ASSERT_EQ(reader.nextPart(), kPartText2);
  char buf[10];
  // Asking for 10 bytes of a 3-byte part gives 3 and sets eof and fail, as at the end of a file.
  reader.read(buf, 10);
  EXPECT_EQ(reader.gcount(), 3);
  EXPECT_TRUE(reader.eof() && reader.fail());
  // The part end is an end of file only for that part.
  ASSERT_EQ(reader.nextPart(), kNoPart);  // a failed stream stays failed
  // After clear, the same reader moves on to the next wanted part and reads its content.
  reader.clear();
  ASSERT_EQ(reader.nextPart(), kPartNote);
  EXPECT_EQ(reader.get(), 'd');
}

// The end of the data: after a whole part, inside a part header, or inside
// a part's content. The walk ends with no part and a failed stream; at a
// part boundary or inside a part header the digest of what came since the
// package header is finished.
TEST(PackageReader, EndOfData) {
  const std::string package =
      header36("a") + part(kPartNote, "note") + part(50, "unwanted");
  struct Case {
    const char* label;
    std::string tail;
    bool digestFinished;
  };
  std::vector<Case> cases = {{"after a part", "", true}};
  // Tails of 1 to 5 bytes cut the 6-byte part header at every possible place.
  for (size_t n = 1; n <= 5; ++n) {
    cases.push_back(
        {"inside a part header", partHeader(kPartText2, 0).substr(0, n), true});
  }
  // Ten bytes are claimed and five follow, so the data ends inside the content.
  cases.push_back(
      {"inside a part's content", partHeader(kPartText2, 10) + "12345", false});
  cases.push_back({"part claiming 4 GiB",
                   partHeader(kPartArchive, 0xFFFFFFFF) + "12345", false});
  for (const Case& c : cases) {
    for (bool digest : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + " tail " +
                   std::to_string(c.tail.size()) +
                   (digest ? " digest" : " no digest"));
      const std::string bytes = fileHeader() + package + c.tail;
      std::istringstream in(bytes);
      std::stringbuf copy;
      // The copy target is given only when digesting is off, so each run exercises one of the two.
      PackageReader reader(in, digest, digest ? nullptr : &copy);
      reader.wantParts({kPartHeader, kPartNote});
      ASSERT_EQ(reader.nextPart(), kPartHeader);
      ASSERT_EQ(reader.nextPart(), kPartNote);
      EXPECT_EQ(reader.nextPart(), kNoPart);
      EXPECT_EQ(reader.partType(), kNoPart);
      EXPECT_TRUE(reader.fail());
      EXPECT_TRUE(reader.eof());
      // The digest is checked only where the data ends outside part content. It covers the package
      // bytes after the 8-byte file header.
      if (digest && c.digestFinished) {
        EXPECT_EQ(std::vector<uint8_t>(reader.digest(), reader.digest() + 20),
                  sha1Of(package));
      }
      if (!digest) {
        // Only whole part headers and content read are copied.
        const std::string copied = copy.str();
        // Everything up to the end of the last whole part is copied unchanged, and a partial tail
        // never makes the copy longer than the input.
        EXPECT_EQ(copied.substr(0, 8 + package.size()),
                  bytes.substr(0, 8 + package.size()));
        EXPECT_LE(copied.size(), bytes.size());
      }
    }
  }
}

// Parts skipped with neither digest nor copy are passed over by seeking the
// source; otherwise every skipped byte is read, and the digest and the copy
// target see them.
TEST(PackageReader, SkipBySeekOrByRead) {
  const std::string big(40000, 'b');
  const std::string bytes =
      fileHeader() + header36("a") + part(70, big) + part(kPartSignature, "s");
  struct Case {
    const char* label;
    bool digest, copy, seekable;
    bool seeks;
  };
  const Case cases[] = {
      {"plain, seekable", false, false, true, true},
      {"plain, pipe", false, false, false, false},
      {"digesting", true, false, true, false},
      {"copying", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CountingSource source(bytes, c.seekable);
    std::istream in(&source);
    std::stringbuf copy;
    PackageReader reader(in, c.digest, c.copy ? &copy : nullptr);
    reader.wantParts({kPartSignature});
    ASSERT_EQ(reader.nextPart(), kPartSignature);
    // The file header plus three part headers take 8 + 6 + 6 + 6 = 26 bytes. When the source
    // seeks, the 36-byte record and the 40000 content bytes are passed over without being taken.
    const uint64_t headersOnly = 8 + 6 + 6 + 6;
    EXPECT_EQ(source.taken,
              c.seeks ? headersOnly : headersOnly + 36 + big.size());
    if (c.copy) {
      // The copy holds everything except the last byte, the one-byte signature content that
      // nothing read.
      EXPECT_EQ(copy.str(), bytes.substr(0, bytes.size() - 1));
    }
    if (c.digest) {
      reader.finishDigest();
      EXPECT_EQ(std::vector<uint8_t>(reader.digest(), reader.digest() + 20),
                sha1Of(bytes.substr(8, bytes.size() - 1 - 8)));
    }
  }
}

TEST(PackageReader, PartRunningPastTheEndOfAFile) {
  ScratchDir dir;
  const std::string path = dir.at("short.orp");
  ASSERT_TRUE(writeFile(
      path, fileHeader() + header36("a") + partHeader(70, 1000) + "tail"));
  for (bool digest : {false, true}) {
    SCOPED_TRACE(digest ? "digest" : "seek");
    FileReadBuf file(path);
    std::istream in(&file);
    PackageReader reader(in, digest, nullptr);
    reader.wantParts({kPartHeader, kPartSignature});
    ASSERT_EQ(reader.nextPart(), kPartHeader);
    // Whether the skip seeks (no digest) or reads (digest), running past the end of the real file
    // ends the walk with kNoPart and a failed reader.
    EXPECT_EQ(reader.nextPart(), kNoPart);
    EXPECT_TRUE(reader.fail());
  }
}

std::vector<uint8_t> digestOf(PackageReader& reader) {
  // SHA-256 digests take 32 bytes and SHA-1 digests 20. finishDigest runs before digest() is read,
  // as in every digest check here.
  const size_t size = reader.digestIsSha256() ? 32 : 20;
  reader.finishDigest();
  return std::vector<uint8_t>(reader.digest(), reader.digest() + size);
}

// The digest at a signature part covers the bytes from the package's header
// part through the signature part's header; a selector part before the header
// makes it SHA-256, one after the header starts SHA-256 at itself.
TEST(PackageReader, SignatureDigest) {
  const std::string pkgA = header36("a") + part(kPartArchitecture, "ppc") +
                           part(88, "unknown") + part(kPartArchive, "zzz");
  const std::string sigHeader = partHeader(kPartSignature, 4);
  const std::string selector = part(kPartDigestSelector, "any");
  struct Case {
    const char* label;
    std::string before;  // after the file header, before pkgA
    std::string middle;  // inside pkgA after its header part
    bool sha256;
    std::string digested;
  };
  const std::string head = header36("a");
  const std::string rest = pkgA.substr(head.size());
  const Case cases[] = {
      {"SHA-1", "", "", false, pkgA + sigHeader},
      {"SHA-1 after other parts", part(60, "lead") + part(kPartDepends, ""), "",
       false, pkgA + sigHeader},
      {"selector before the header", selector, "", true, pkgA + sigHeader},
      {"selector after the header", "", selector, true,
       selector + rest + sigHeader},
      {"previous package", header36("z") + part(kPartSignature, "s1"), "",
       false, pkgA + sigHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes =
        fileHeader() + c.before + head + c.middle + rest + sigHeader + "sig!";
    std::istringstream in(bytes);
    PackageReader reader(in, true, nullptr);
    reader.wantParts({kPartHeader, kPartArchive});
    // Steps through every header part. In the previous-package case, the second header starts the
    // digest again, so the earlier package's bytes are left out.
    while (reader.nextPart() == kPartHeader) {
    }
    ASSERT_EQ(reader.partType(), kPartArchive);
    // Changing the wanted list midway lets nextPart pass the archive content and stop at the
    // signature.
    reader.wantParts({kPartSignature});
    ASSERT_EQ(reader.nextPart(), kPartSignature);
    // The signature content "sig!" lies outside the digest.
    EXPECT_EQ(digestOf(reader),
              c.sha256 ? sha256Of(c.digested) : sha1Of(c.digested));
  }
}

}  // namespace
