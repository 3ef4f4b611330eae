// The on-disk format of package files, in one place: the container (an
// 8-byte file header, then typed, length-prefixed parts back to back), the
// records inside parts (the header record, lists), the signature part's
// layout, the record header of the file archive, and the rule by which part
// headers steer a package's digest. Each record's encoder and decoder stand
// side by side.
//
// Every integer is little-endian, whatever the host. Package files are
// untrusted: a decoder is given the bytes and their count, reads nothing past
// that count and fails when its record does not fit; nothing here allocates
// by a length field.
#ifndef PACKAGE_FORMAT_H_
#define PACKAGE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct Dependency;

// Little-endian integers, appended to dst.
void putFixed16(std::string* dst, uint16_t value);
void putFixed32(std::string* dst, uint32_t value);

// File header: the magic word, then the number of bytes after the header.
constexpr uint32_t kPackageMagic = 0xBAD0F11E;
// A package installed without a repository entry.
constexpr uint32_t kUnrecordedMagic = 0xA1100FFB;
constexpr size_t kFileHeaderSize = 8;
struct FileHeader {
  uint32_t magic = kPackageMagic;
  uint32_t length = 0;
};
void encodeFileHeader(const FileHeader& header, std::string* dst);
bool decodeFileHeader(const char* data, size_t size, FileHeader* header);
// Either magic word: the file reads as a package file.
bool isPackageMagic(uint32_t magic);

// Part types.
enum PartType : int32_t {
  kPartHeader = 1,  // header record of a package
  kPartText2 = 2,
  kPartDepends = 3,
  kPartArchive = 4,  // one zlib stream of file records
  kPartSignature = 9,
  kPartArchitecture = 16,
  kPartConflicts = 17,
  kPartBundleHeader = 18,  // header record of a bundle
  kPartProvides = 19,
  kPartMemberList = 20,  // a list of which only the names count
  kPartImage = 21,       // empty: the package is kept whole when installed
  kPartNote = 23,
  kPartText24 = 24,          // the text that leads the metadata, kept as is
  kPartDigestSelector = 25,  // empty: switches the digest to SHA-256
};

// Part header: type, then the length of the content that follows.
constexpr size_t kPartHeaderSize = 6;
struct PartHeader {
  uint16_t type = 0;
  uint32_t length = 0;
};
void encodePartHeader(const PartHeader& header, std::string* dst);
bool decodePartHeader(const char* data, size_t size, PartHeader* header);

// Header record (content of a package or bundle header part): a 16-byte
// name, version code, build time, 8 bytes not interpreted, and a flags word
// that a 32-byte record lacks (its flags are 0).
constexpr size_t kNameFieldSize = 16;
constexpr size_t kHeaderRecordSize = 32;
constexpr size_t kHeaderRecordWithFlagsSize = 36;
struct HeaderRecord {
  std::string name;  // up to the first NUL of the field, or all 16 bytes
  uint32_t version = 0;
  uint32_t buildTime = 0;  // seconds since 1970-01-01 UTC
  uint32_t flags = 0;
  bool hasFlags = true;  // a 36-byte record
};
// The name's first 16 bytes, NUL-padded; 36 bytes with flags, else 32.
void encodeHeaderRecord(const HeaderRecord& record, std::string* dst);
// Needs 32 bytes; takes the flags when 36 are given.
bool decodeHeaderRecord(const char* data, size_t size, HeaderRecord* record);

// List content (depends, provides, conflicts, member list): a 2-byte count,
// then count entries of 32 bytes: name, lowest version, 4 bytes not
// interpreted, highest version, signed order.
constexpr size_t kListCountSize = 2;
constexpr size_t kListEntrySize = 32;
void encodeListCount(uint16_t count, std::string* dst);
bool decodeListCount(const char* data, size_t size, uint16_t* count);
void encodeListEntry(const Dependency& entry, std::string* dst);
bool decodeListEntry(const char* data, size_t size, Dependency* entry);
// Count and entries; false (dst untouched) for more than 65535 entries.
bool encodeList(const std::vector<Dependency>& list, std::string* dst);

// Signature part content: a legacy signature, optionally followed by an
// Ed25519 signature.
constexpr uint32_t kLegacySignatureLength = 68;
constexpr uint32_t kFullSignatureLength = 132;
// How many bytes of a signature part of partLength bytes are signature: 0
// when the part is too short to hold one; bytes beyond are not looked at.
uint32_t signatureLength(uint32_t partLength);

// The running digest of a package covers its parts from the header of its
// own package header part through the header of its signature part. A part
// header changes it before its own six bytes are fed: a digest selector part
// turns it to SHA-256 from that header on, and a package header part
// finishes whatever was digested before it, so a new package's digest starts
// with its own header part.
enum class DigestSwitch { kNone, kToSha256, kFinish };
DigestSwitch digestSwitchAt(uint16_t partType);

// Record header of the file archive (inflated content of the archive part),
// followed by nameLength bytes of name and size bytes of data.
constexpr size_t kArchiveRecordHeaderSize = 30;
struct ArchiveRecordHeader {
  uint16_t mode = 0;     // file type and permission bits as in st_mode
  uint8_t cpuClass = 0;  // 0: every processor; 1 to 4: only that class
  uint32_t size = 0;
  uint16_t nameLength = 0;
};
// File type bits of an archive record's mode.
constexpr uint32_t kModeTypeMask = 0xF000;
constexpr uint32_t kModeRegularFile = 0x8000;
constexpr uint32_t kModeSymlink = 0xA000;
void encodeArchiveRecordHeader(const ArchiveRecordHeader& header,
                               std::string* dst);
bool decodeArchiveRecordHeader(const char* data, size_t size,
                               ArchiveRecordHeader* header);
// How reading the next record header from an inflated archive ended.
enum class RecordHeaderRead { kRead, kEnd, kCutShort };
// Reads and decodes the next record header of archive: kEnd when the archive
// ends before it, kCutShort when it ends inside it (archive.gcount() then
// says how many bytes there were).
RecordHeaderRead readArchiveRecordHeader(std::istream& archive,
                                         ArchiveRecordHeader* header);

#endif  // PACKAGE_FORMAT_H_
