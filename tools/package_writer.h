// Writers of the package container: PackageWriter lays out the file header and
// typed parts on an output stream buffer, and ArchiveWriter deflates file
// records into the one zlib stream that forms a file archive part. Both
// stream: nothing bigger than a copy chunk is held in memory.
//
// PackageWriter also digests what it writes exactly as the installer's reader
// digests what it reads (part headers and contents after the file header; the
// digest restarts at every package header part and turns to SHA-256 at a
// digest selector part), so a signer gets the value to sign without reading
// the file back:
//
//   PackageWriter w(&out);
//   w.writeHeaderPart(kPartHeader, "foo", version, buildTime, flags);
//   w.writeTextPart(kPartArchitecture, "powerpc");
//   ... archive part ...
//   w.beginPart(kPartSignature, 68);
//   std::vector<uint8_t> digest = w.finishDigest();  // sign this
//   w.write(signature, 68);
//   w.finish();  // patches the length in the file header
//
// Neither writer checks that content matches a declared length, so tests can
// make deliberately broken files with the same calls.
#ifndef TOOLS_PACKAGE_WRITER_H_
#define TOOLS_PACKAGE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>
#include <vector>

#include "package/digest.h"
#include "package/format.h"

class Package;
struct Dependency;

class PackageWriter {
 public:
  // Writes the 8-byte file header at once, with length 0 until finish().
  // out is not owned and must outlive the writer.
  explicit PackageWriter(std::streambuf* out, uint32_t magic = kPackageMagic);

  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // False once any write to the output has failed; every later call then
  // does nothing and returns false.
  bool ok() const { return ok_; }
  // Bytes written so far, file header included.
  uint64_t bytesWritten() const { return written_; }

  // Writes a 6-byte part header; the caller then writes `length` content
  // bytes with write() (or fewer/more, for broken fixtures).
  bool beginPart(uint16_t type, uint32_t length);
  // Content bytes of the current part (digested like everything written).
  bool write(const void* data, size_t length);

  // A whole part from memory.
  bool writePart(uint16_t type, const std::string& content);
  // A whole part whose content is read from `content` (exactly `length`
  // bytes, copied in chunks). Fails if fewer bytes arrive.
  bool writePartFrom(uint16_t type, std::streambuf* content, uint32_t length);

  // Header record part (package or bundle header): 16-byte name, version,
  // build time, 8 zero bytes, and the 4-byte flags when withFlags (36 bytes,
  // else 32).
  bool writeHeaderPart(uint16_t type, const std::string& name, uint32_t version,
                       uint32_t buildTime, uint32_t flags,
                       bool withFlags = true);
  bool writeTextPart(uint16_t type, const std::string& text);
  // List part (depends, conflicts, provides, member list): count, then
  // 32-byte entries.
  bool writeListPart(uint16_t type, const std::vector<Dependency>& list);
  // The header part of `package` (a bundle header when isBundle) and its
  // metadata in the order the reader takes it: text 24, architecture,
  // text 2, note, depends, provides, conflicts; empty texts and lists
  // are left out. The image part is not written.
  bool writeMetadata(const Package& package);

  // Finishes the running digest and returns it (20 bytes SHA-1 or 32 bytes
  // SHA-256); the digest restarts. Call it right after
  // beginPart(kPartSignature, ...): the value then covers the bytes from this
  // package's header part through the signature part's header.
  std::vector<uint8_t> finishDigest();

  // Writes the final length into the file header. Needs a seekable output;
  // returns false when the output cannot seek back, a write failed, or the
  // file grew beyond 4 GiB - 1 + 8 bytes.
  bool finish();

 private:
  bool put(const void* data, size_t length);

  std::streambuf* out_;
  bool ok_ = true;
  uint64_t written_ = 0;
  SHA1 sha1_;
  SHA256 sha256_;
  Digest* active_;
};

// One record of a file archive: a 30-byte header (mode, cpuClass, size, name
// length), the name, then `size` bytes of data.
struct FileRecord {
  uint16_t mode = 0x81A4;  // regular file, rw-r--r--
  uint8_t cpuClass = 0;    // 0: every processor
  uint32_t size = 0;
  std::string name;  // stored as given, e.g. "bin/x" or "/bin/x"
};

// Deflates records into one zlib stream written to `out` (not owned). The
// stream's compressed length is known only after finish(): write it to a
// scratch file or a std::stringbuf, then copy it into the package with
// PackageWriter::writePartFrom(kPartArchive, ...).
class ArchiveWriter {
 public:
  explicit ArchiveWriter(std::streambuf* out, int level = 9);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  bool ok() const { return ok_; }

  // A record whose data is read from `data`: exactly record.size bytes,
  // copied in chunks. Fails if fewer arrive.
  bool addRecord(const FileRecord& record, std::streambuf* data);
  // A record with its data in memory; record.size is set from data.
  bool addBytes(FileRecord record, const std::string& data);
  // The file, directory or symbolic link at diskPath (not followed), stored
  // under `name` with its mode; a link's data is its target, a directory has
  // none. File data is streamed from disk. Fails for other file types, or
  // when the file changes size while it is read.
  bool addFromDisk(const std::string& diskPath, const std::string& name,
                   uint8_t cpuClass = 0);
  // Deflates arbitrary bytes into the stream, for broken fixtures.
  bool addRaw(const void* data, size_t length);

  // Ends the zlib stream. Further adds fail.
  bool finish();
  // Compressed bytes written to `out` so far.
  uint64_t compressedSize() const { return compressed_; }

 private:
  bool deflateBytes(const void* data, size_t length, int flush);

  std::streambuf* out_;
  void* stream_;  // z_stream
  bool ok_ = true;
  bool finished_ = false;
  uint64_t compressed_ = 0;
};

// A zlib stream of `bytes` deflated at `level` with zlib's `strategy`, cut
// into blocks by a full flush every `flushEvery` bytes (0: none): streams of
// every block kind, for tests and fuzz seeds. Empty if zlib refuses.
std::string zlibStream(const std::string& bytes, int level, int strategy,
                       size_t flushEvery = 0);

#endif  // TOOLS_PACKAGE_WRITER_H_
