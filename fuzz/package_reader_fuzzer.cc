// The package container reader over arbitrary bytes, in the ways its callers
// use it: the stream install (digesting, copying to an image file), the
// download directory scan (digesting), the repository image load (no digest,
// seekable source, so parts are passed over by seeking), and a walk over
// every part with reads, put-backs and forward seeks inside the parts.
//
// A small independent model of the container (part boundaries, digest
// segments) checks the walk: the same parts in the same order, the digest the
// model computes with libcrypto directly, and a copy target holding exactly
// the bytes consumed, each once.
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/scratch_root.h"
#include "package/format.h"
#include "package/package_reader.h"
#include "package/signature.h"
#include "repo/package.h"

namespace {

[[noreturn]] void fault(const char* what) {
  fprintf(stderr, "package reader fuzzer: %s\n", what);
  abort();
}

struct ModelPart {
  int32_t type;
  uint32_t length;
};

// What a walk over every part must see.
struct Model {
  bool readable = false;             // file header present, magic known
  std::vector<ModelPart> parts;      // in file order
  bool endsCleanly = false;          // no part runs past the end
  size_t consumedAtEnd = 0;          // bytes copied by a full walk
  std::vector<uint8_t> finalDigest;  // digest finished at the clean end
};

Model modelOf(const uint8_t* data, size_t size) {
  Model model;
  const char* bytes = reinterpret_cast<const char*>(data);
  FileHeader fileHeader;
  if (!decodeFileHeader(bytes, size, &fileHeader) ||
      !isPackageMagic(fileHeader.magic)) {
    return model;
  }
  model.readable = true;
  std::string segment;
  bool sha256 = false;
  size_t pos = kFileHeaderSize;
  for (;;) {
    PartHeader header;
    if (!decodePartHeader(bytes + pos, size - pos, &header)) {
      model.endsCleanly = true;
      model.consumedAtEnd = pos;
      model.finalDigest.resize(sha256 ? 32 : 20);
      unsigned int length = 0;
      EVP_Digest(segment.data(), segment.size(), model.finalDigest.data(),
                 &length, sha256 ? EVP_sha256() : EVP_sha1(), nullptr);
      return model;
    }
    const int32_t type = header.type;
    const uint32_t length = header.length;
    if (type == kPartDigestSelector) {
      if (!sha256) segment.clear();
      sha256 = true;
    } else if (type == kPartHeader) {
      segment.clear();
    }
    segment.append(bytes + pos, kPartHeaderSize);
    pos += kPartHeaderSize;
    model.parts.push_back({type, length});
    if (length > size - pos) return model;  // runs past the end
    segment.append(bytes + pos, length);
    pos += length;
  }
}

// Reads a part's content in one of several ways, chosen per part so that
// every way meets every kind of part.
void consumeSome(PackageReader& reader, size_t index) {
  const uint32_t length = reader.partLength();
  char buffer[512];
  switch ((index * 7 + static_cast<size_t>(reader.partType())) % 5) {
    case 0:
      break;  // left for nextPart to pass over
    case 1:   // one byte read, put back, then read again with the rest
      if (reader.get() != EOF) reader.unget();
      while (reader.read(buffer, sizeof buffer) || reader.gcount() > 0) {
      }
      break;
    case 2:
      reader.peek();
      if (reader.get() != EOF) {
        reader.putback(0);  // a different byte: the source may refuse it
        reader.clear();
        reader.get();
      }
      break;
    case 3:
      reader.seekg(std::min<uint32_t>(length, 10), std::ios::cur);
      reader.read(buffer, 3);
      break;
    case 4:
      reader.readsome(buffer, sizeof buffer);
      reader.unget();
      reader.clear();
      reader.ignore(length);
      break;
  }
  reader.clear(reader.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
}

void walkEveryPart(const uint8_t* data, size_t size, const Model& model) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream source(bytes);
  std::stringbuf copy;
  PackageReader reader(source, true, &copy);
  if (!model.readable) {
    if (reader.nextPart() != -1) fault("an unreadable file yields a part");
    return;
  }
  reader.wantEveryPart();

  size_t index = 0;
  while (reader.nextPart() != -1) {
    if (index >= model.parts.size()) fault("more parts than the file holds");
    if (reader.partType() != model.parts[index].type ||
        reader.partLength() != model.parts[index].length)
      fault("a part differs from the file");
    if (reader.absolutePosition() > size) fault("position beyond the file");
    consumeSome(reader, index);
    ++index;
    const std::string copied = copy.str();
    if (copied.size() > size ||
        copied.compare(0, std::string::npos, bytes, 0, copied.size()) != 0)
      fault("the copy target holds other bytes than the file's");
  }
  if (index != model.parts.size()) fault("fewer parts than the file holds");
  if (model.endsCleanly) {
    if (copy.str().size() != model.consumedAtEnd)
      fault("the copy target lacks bytes of a complete walk");
    if (memcmp(reader.digest(), model.finalDigest.data(),
               model.finalDigest.size()) != 0)
      fault("the digest differs from the bytes walked");
  }
}

void checkPackage(const Package& package) {
  if (package.name.size() > 16) fault("a name longer than its field");
  for (const auto* list :
       {&package.depends, &package.provides, &package.conflicts})
    for (const Dependency& d : *list)
      if (d.name.size() > 16) fault("a list name longer than its field");
}

// The stream install's view: header and metadata, lists, the signature.
void walkAsStreamInstall(const std::string& bytes) {
  std::istringstream source(bytes);
  std::stringbuf copy;
  PackageReader reader(source, true, &copy);
  reader.wantParts(streamInstallPartTypes());
  reader.nextPart();
  Package package;
  for (int steps = 0; reader.partType() != kNoPart && steps < 10000; ++steps) {
    switch (reader.partType()) {
      case kPartHeader:
      case kPartBundleHeader:
        package = Package();
        if (!readPackageHeader(reader, &package)) {
          reader.nextPart();
        }
        checkPackage(package);
        continue;  // readPackageHeader moved on already
      case kPartMemberList:
      case kPartDepends: {
        std::vector<Dependency> list;
        readDependencyList(reader, &list);
        // Every entry taken was read whole from inside the part.
        if (!list.empty() &&
            uint64_t(list.size()) * kListEntrySize + kListCountSize >
                reader.partLength())
          fault("more list entries than the part holds");
        break;
      }
      case kPartSignature:
        verifySignature(reader, package);
        break;
      default:
        break;
    }
    reader.nextPart();
  }
  if (copy.str().size() > bytes.size() ||
      copy.str() != bytes.substr(0, copy.str().size()))
    fault("the stream install's copy differs from the input");
}

// The download scan and the image load read only the header and metadata.
void walkHeaderOnly(const std::string& bytes, bool digest,
                    const std::vector<int32_t>& wanted) {
  std::istringstream source(bytes);
  PackageReader reader(source, digest, nullptr);
  reader.wantParts(wanted);
  reader.nextPart();
  Package bundle;
  if (reader.partType() == kPartBundleHeader) {
    readPackageHeader(reader, &bundle);
    checkPackage(bundle);
    int members = 0;
    while (reader.partType() == kPartHeader && members++ < 10000) {
      Package member;
      if (!readPackageHeader(reader, &member)) break;
      checkPackage(member);
    }
  } else {
    readPackageHeader(reader, &bundle);
    checkPackage(bundle);
  }
  FileHeader header;
  if (reader.totalLength() != 0 &&
      decodeFileHeader(bytes.data(), bytes.size(), &header) &&
      reader.totalLength() !=
          static_cast<uint32_t>(header.length + kFileHeaderSize))
    fault("total length differs from the file header");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The signature check looks for a marker in "/ram".
  enterScratchRoot(*argc, *argv, ScratchRootOptions());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Model model = modelOf(data, size);
  walkEveryPart(data, size, model);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  walkAsStreamInstall(bytes);
  // The download directory scan's parts, then the repository image load's.
  walkHeaderOnly(bytes, true,
                 {kPartBundleHeader, kPartHeader, kPartText24,
                  kPartArchitecture, kPartText2, kPartNote, kPartDepends,
                  kPartProvides, kPartConflicts, kPartImage});
  walkHeaderOnly(bytes, false,
                 {kPartBundleHeader, kPartHeader, kPartText24, kPartNote,
                  kPartDepends, kPartProvides, kPartConflicts});
  return 0;
}
