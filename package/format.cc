/*
 * Lays out the package container's records as little-endian bytes. Each encoder appends a record's
 * fixed layout to a string. Each decoder first checks that the given count covers the whole
 * record, then reads its fields at fixed offsets through the helpers below. Bytes the format does
 * not interpret are written as zeros and passed over when decoding. readArchiveRecordHeader
 * applies the archive decoder to a stream, telling a clean end from a header cut short.
 */
#include "package/format.h"

#include "repo/package.h"

namespace {

// Reads 2 or 4 bytes at p, least significant first; the caller has checked
// that they lie inside its bound.
uint16_t decodeFixed16(const char* p) {
  // Reading through unsigned char keeps bytes above 0x7F from sign-extending into the high bits;
  // bytes 0x34 0x12 give 0x1234.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t decodeFixed32(const char* p) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
  // Each byte is widened to uint32_t before its shift, so a top byte of 0x80 or more does not
  // overflow int.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) |
         (static_cast<uint32_t>(b[3]) << 24);
}

// A 16-byte name field: the bytes up to the first NUL, or all 16.
std::string decodeName(const char* p) {
  size_t length = 0;
  while (length < kNameFieldSize && p[length] != '\0') ++length;
  return std::string(p, length);
}

void encodeName(const std::string& name, std::string* dst) {
  // Longer names lose everything past byte 16, and shorter ones are NUL-padded: "net" becomes
  // "net" plus 13 NULs. A name of exactly 16 bytes gets no NUL, and decodeName reads it back
  // whole.
  std::string field = name.substr(0, kNameFieldSize);
  field.resize(kNameFieldSize, '\0');
  dst->append(field);
}

}  // namespace

void putFixed16(std::string* dst, uint16_t value) {
  dst->push_back(static_cast<char>(value & 0xFF));
  dst->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void putFixed32(std::string* dst, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    dst->push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

void encodeFileHeader(const FileHeader& header, std::string* dst) {
  putFixed32(dst, header.magic);
  putFixed32(dst, header.length);
}

bool decodeFileHeader(const char* data, size_t size, FileHeader* header) {
  if (size < kFileHeaderSize) return false;
  header->magic = decodeFixed32(data);
  header->length = decodeFixed32(data + 4);
  return true;
}

bool isPackageMagic(uint32_t magic) {
  return magic == kPackageMagic || magic == kUnrecordedMagic;
}

void encodePartHeader(const PartHeader& header, std::string* dst) {
  putFixed16(dst, header.type);
  putFixed32(dst, header.length);
}

bool decodePartHeader(const char* data, size_t size, PartHeader* header) {
  if (size < kPartHeaderSize) return false;
  header->type = decodeFixed16(data);
  header->length = decodeFixed32(data + 2);
  return true;
}

void encodeHeaderRecord(const HeaderRecord& record, std::string* dst) {
  encodeName(record.name, dst);
  putFixed32(dst, record.version);
  putFixed32(dst, record.buildTime);
  // Bytes 24 to 31 are written as zeros; the flags word, when present, takes bytes 32 to 35.
  dst->append(8, '\0');
  if (record.hasFlags) putFixed32(dst, record.flags);
}

bool decodeHeaderRecord(const char* data, size_t size, HeaderRecord* record) {
  if (size < kHeaderRecordSize) return false;
  record->name = decodeName(data);
  record->version = decodeFixed32(data + 16);
  record->buildTime = decodeFixed32(data + 20);
  // Only the size decides whether flags are present, so a 33- to 35-byte record decodes as a
  // 32-byte one with flags 0.
  record->hasFlags = size >= kHeaderRecordWithFlagsSize;
  record->flags = record->hasFlags ? decodeFixed32(data + 32) : 0;
  return true;
}

void encodeListCount(uint16_t count, std::string* dst) {
  putFixed16(dst, count);
}

bool decodeListCount(const char* data, size_t size, uint16_t* count) {
  if (size < kListCountSize) return false;
  *count = decodeFixed16(data);
  return true;
}

void encodeListEntry(const Dependency& entry, std::string* dst) {
  encodeName(entry.name, dst);
  putFixed32(dst, entry.minVersion);
  // The uninterpreted word at offset 20 is written as zero; decodeListEntry reads offsets 16, 24
  // and 28 and skips it.
  putFixed32(dst, 0);
  putFixed32(dst, entry.maxVersion);
  putFixed32(dst, static_cast<uint32_t>(entry.order));
}

bool decodeListEntry(const char* data, size_t size, Dependency* entry) {
  if (size < kListEntrySize) return false;
  entry->name = decodeName(data);
  entry->minVersion = decodeFixed32(data + 16);
  entry->maxVersion = decodeFixed32(data + 24);
  // The order travels as a 32-bit pattern, so 0xFFFFFFFF comes back as -1.
  entry->order = static_cast<int32_t>(decodeFixed32(data + 28));
  return true;
}

bool encodeList(const std::vector<Dependency>& list, std::string* dst) {
  // The count field has 16 bits. The check runs before anything is appended.
  if (list.size() > 0xFFFF) return false;
  encodeListCount(static_cast<uint16_t>(list.size()), dst);
  for (const Dependency& entry : list) encodeListEntry(entry, dst);
  return true;
}

uint32_t signatureLength(uint32_t partLength) {
  // For example, a 100-byte part gives 68, 132 or more gives 132, and 67 gives 0.
  if (partLength >= kFullSignatureLength) return kFullSignatureLength;
  if (partLength >= kLegacySignatureLength) return kLegacySignatureLength;
  return 0;
}

DigestSwitch digestSwitchAt(uint16_t partType) {
  if (partType == kPartDigestSelector) return DigestSwitch::kToSha256;
  if (partType == kPartHeader) return DigestSwitch::kFinish;
  return DigestSwitch::kNone;
}

void encodeArchiveRecordHeader(const ArchiveRecordHeader& header,
                               std::string* dst) {
  putFixed16(dst, header.mode);
  // Offsets: mode 0-1, zeros 2-22, cpuClass 23, size 24-27 and nameLength 28-29, 30 bytes in all.
  dst->append(21, '\0');
  dst->push_back(static_cast<char>(header.cpuClass));
  putFixed32(dst, header.size);
  putFixed16(dst, header.nameLength);
}

bool decodeArchiveRecordHeader(const char* data, size_t size,
                               ArchiveRecordHeader* header) {
  if (size < kArchiveRecordHeaderSize) return false;
  header->mode = decodeFixed16(data);
  header->cpuClass = static_cast<uint8_t>(data[23]);
  header->size = decodeFixed32(data + 24);
  header->nameLength = decodeFixed16(data + 28);
  return true;
}

RecordHeaderRead readArchiveRecordHeader(std::istream& archive,
                                         ArchiveRecordHeader* header) {
  char bytes[kArchiveRecordHeaderSize];
  archive.read(bytes, sizeof(bytes));
  const size_t got = static_cast<size_t>(archive.gcount());
  // A read of 1 to 29 bytes fails in decodeArchiveRecordHeader and becomes kCutShort.
  if (got == 0) return RecordHeaderRead::kEnd;
  if (!decodeArchiveRecordHeader(bytes, got, header))
    return RecordHeaderRead::kCutShort;
  return RecordHeaderRead::kRead;
}
