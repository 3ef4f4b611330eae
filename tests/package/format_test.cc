#include "package/format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "repo/package.h"

namespace {

// Each record against its bytes written out by hand: the encoder must give
// exactly these bytes and the decoder must read the values back from them,
// whatever the host's byte order. Every field's bytes differ, so a field
// read from the wrong offset or in the wrong order shows. Every prefix
// shorter than the record is refused, and is handed over in a buffer of
// exactly its size, so a read past the bound is caught by the sanitizers.
TEST(Format, RecordsAgainstTheirBytes) {
  struct Case {
    const char* label;
    std::string bytes;
    size_t minimum;  // shortest prefix that decodes
    std::function<void(std::string*)> encode;
    // Decodes size bytes; when that succeeds, checks the values.
    std::function<bool(const char*, size_t)> decode;
  };
  const std::string zeros8(8, '\0');
  const Case cases[] = {
      {"file header", std::string("\x1E\xF1\xD0\xBA\x04\x03\x02\x01", 8),
       kFileHeaderSize,
       [](std::string* dst) {
         encodeFileHeader({kPackageMagic, 0x01020304}, dst);
       },
       [](const char* data, size_t size) {
         FileHeader h;
         if (!decodeFileHeader(data, size, &h)) return false;
         EXPECT_EQ(h.magic, kPackageMagic);
         EXPECT_EQ(h.length, 0x01020304u);
         return true;
       }},
      {"part header", std::string("\x19\x00\xD0\xC0\xB0\xA0", 6),
       kPartHeaderSize,
       [](std::string* dst) {
         encodePartHeader({kPartDigestSelector, 0xA0B0C0D0}, dst);
       },
       [](const char* data, size_t size) {
         PartHeader h;
         if (!decodePartHeader(data, size, &h)) return false;
         EXPECT_EQ(h.type, kPartDigestSelector);
         EXPECT_EQ(h.length, 0xA0B0C0D0u);
         return true;
       }},
      {"header record with flags",
       std::string("abc\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) +
           std::string("\x02\x01\x30\x06\x44\x33\x22\x11", 8) + zeros8 +
           std::string("\x03\x00\x00\x80", 4),
       kHeaderRecordSize,
       [](std::string* dst) {
         encodeHeaderRecord({"abc", 0x06300102, 0x11223344, 0x80000003, true},
                            dst);
       },
       // Fewer than 36 bytes are a record without flags.
       [](const char* data, size_t size) {
         HeaderRecord r;
         if (!decodeHeaderRecord(data, size, &r)) return false;
         EXPECT_EQ(r.name, "abc");
         EXPECT_EQ(r.version, 0x06300102u);
         EXPECT_EQ(r.buildTime, 0x11223344u);
         EXPECT_EQ(r.hasFlags, size >= kHeaderRecordWithFlagsSize);
         EXPECT_EQ(r.flags, r.hasFlags ? 0x80000003u : 0u);
         return true;
       }},
      {"header record of 32 bytes, 16-letter name",
       std::string("sixteen-letters!") +
           std::string("\x01\x00\x00\x07\xFF\xFF\xFF\xFF", 8) + zeros8,
       kHeaderRecordSize,
       [](std::string* dst) {
         encodeHeaderRecord(
             {"sixteen-letters!", 0x07000001, 0xFFFFFFFF, 0, false}, dst);
       },
       [](const char* data, size_t size) {
         HeaderRecord r;
         if (!decodeHeaderRecord(data, size, &r)) return false;
         EXPECT_EQ(r.name, "sixteen-letters!");
         EXPECT_EQ(r.version, 0x07000001u);
         EXPECT_EQ(r.buildTime, 0xFFFFFFFFu);
         EXPECT_FALSE(r.hasFlags);
         return true;
       }},
      {"list count", std::string("\x34\x12", 2), kListCountSize,
       [](std::string* dst) { encodeListCount(0x1234, dst); },
       [](const char* data, size_t size) {
         uint16_t count = 0;
         if (!decodeListCount(data, size, &count)) return false;
         EXPECT_EQ(count, 0x1234u);
         return true;
       }},
      {"list entry with a negative order",
       std::string("dep\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) +
           std::string("\x04\x03\x02\x01\x00\x00\x00\x00"
                       "\x08\x07\x06\x05\xFE\xFF\xFF\xFF",
                       16),
       kListEntrySize,
       [](std::string* dst) {
         encodeListEntry({"dep", 0x01020304, 0x05060708, -2}, dst);
       },
       [](const char* data, size_t size) {
         Dependency d;
         if (!decodeListEntry(data, size, &d)) return false;
         EXPECT_EQ(d.name, "dep");
         EXPECT_EQ(d.minVersion, 0x01020304u);
         EXPECT_EQ(d.maxVersion, 0x05060708u);
         EXPECT_EQ(d.order, -2);
         return true;
       }},
      {"archive record header",
       std::string("\xA4\x81", 2) + std::string(21, '\0') +
           std::string("\x03\x03\x02\x01\x00\x05\x04", 7),
       kArchiveRecordHeaderSize,
       [](std::string* dst) {
         encodeArchiveRecordHeader({0x81A4, 3, 0x00010203, 0x0405}, dst);
       },
       [](const char* data, size_t size) {
         ArchiveRecordHeader h;
         if (!decodeArchiveRecordHeader(data, size, &h)) return false;
         EXPECT_EQ(h.mode, 0x81A4u);
         EXPECT_EQ(h.cpuClass, 3u);
         EXPECT_EQ(h.size, 0x00010203u);
         EXPECT_EQ(h.nameLength, 0x0405u);
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string encoded = "before";
    c.encode(&encoded);
    EXPECT_EQ(encoded, "before" + c.bytes) << "the encoder appends the bytes";
    for (size_t size = c.bytes.size() + 1; size-- > 0;) {
      SCOPED_TRACE(std::to_string(size) + " bytes");
      const std::vector<char> exact(c.bytes.begin(), c.bytes.begin() + size);
      EXPECT_EQ(c.decode(exact.data(), size), size >= c.minimum);
    }
  }
}

// Name fields hold at most 16 bytes; a longer name is cut, a shorter one
// padded, and the decoder stops at the first NUL.
TEST(Format, NameFields) {
  const struct {
    std::string name;
    std::string decoded;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"sixteen-letters!", "sixteen-letters!"},
      {"seventeen-letters", "seventeen-letter"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    encodeListEntry({c.name, 0, 0, 0}, &bytes);
    ASSERT_EQ(bytes.size(), kListEntrySize);
    Dependency d;
    ASSERT_TRUE(decodeListEntry(bytes.data(), bytes.size(), &d));
    EXPECT_EQ(d.name, c.decoded);
  }
}

TEST(Format, ListOfMoreThanACountHoldsIsRefused) {
  std::string dst = "kept";
  EXPECT_FALSE(encodeList(std::vector<Dependency>(0x10000), &dst));
  EXPECT_EQ(dst, "kept");
  EXPECT_TRUE(encodeList(std::vector<Dependency>(0xFFFF), &dst));
  EXPECT_EQ(dst.size(), 4 + kListCountSize + 0xFFFF * kListEntrySize);
}

TEST(Format, SignatureLengthByPartLength) {
  const struct {
    uint32_t partLength;
    uint32_t signature;
  } cases[] = {
      {0, 0},
      {67, 0},
      {68, kLegacySignatureLength},
      {131, kLegacySignatureLength},
      {132, kFullSignatureLength},
      {100000, kFullSignatureLength},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signatureLength(c.partLength), c.signature) << c.partLength;
  }
}

// Only the digest selector and the package header part steer the digest; a
// bundle header must not restart it.
TEST(Format, DigestSwitchByPartType) {
  const struct {
    uint16_t type;
    DigestSwitch change;
  } cases[] = {
      {kPartDigestSelector, DigestSwitch::kToSha256},
      {kPartHeader, DigestSwitch::kFinish},
      {kPartBundleHeader, DigestSwitch::kNone},
      {kPartSignature, DigestSwitch::kNone},
      {0, DigestSwitch::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digestSwitchAt(c.type), c.change) << c.type;
  }
}

}  // namespace
