/*
 * Loads the two development keys at construction, exiting the process if either cannot be read.
 * resign walks the bytes through a digesting PackageReader that stops only at signature parts, and
 * writes a new signature over each part's digest into the caller's string. The reader reads an
 * istringstream built from a copy of that string, so each same-length replacement leaves the
 * walk's input and later offsets untouched.
 */
#include "fuzz/package_resigner.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>

#include "package/format.h"
#include "package/package_reader.h"
#include "tools/signer.h"

PackageResigner::PackageResigner() {
  std::string error;
  if (!readKeyFile(FUZZ_KEYS_DIR "/development-ed25519.key", KeyKind::kEd25519,
                   ed25519Seed_, &error) ||
      !readKeyFile(FUZZ_KEYS_DIR "/development-legacy.key", KeyKind::kLegacy,
                   legacySecret_, &error)) {
    fprintf(stderr, "fuzz: cannot read the development keys: %s\n",
            error.c_str());
    exit(1);
  }
}

void PackageResigner::resign(std::string* bytes) const {
  std::istringstream source(*bytes);
  PackageReader reader(source, true, nullptr);
  reader.wantParts({kPartSignature});
  while (reader.nextPart() == kPartSignature) {
    // What the signature check does: finish the digest, then take the
    // signature bytes past it.
    const bool sha256 = reader.digestIsSha256();
    reader.finishDigest();
    // Zero means the part's remaining bytes hold no signature length this code handles; the loop
    // moves on to the next signature part.
    const uint32_t wanted = signatureLength(reader.partRemaining());
    if (wanted == 0) continue;
    // Taken before the read, this is where the legacy signature starts in bytes; the 64-byte
    // Ed25519 one follows it.
    const uint64_t at = reader.absolutePosition();
    char skipped[kFullSignatureLength];
    // A short read means the input ends inside the signature, so nothing further can be patched.
    if (reader.readUndigested(skipped, wanted) !=
        static_cast<std::streamsize>(wanted))
      return;
    if (wanted == kFullSignatureLength && sha256) {
      uint8_t signature[64];
      if (ed25519Sign(ed25519Seed_, reader.digest(), 32, signature))
        bytes->replace(at + kLegacySignatureLength, 64,
                       reinterpret_cast<const char*>(signature), 64);
    } else {
      uint8_t signature[kLegacySignatureLength];
      if (legacySign(legacySecret_, reader.digest(), signature))
        bytes->replace(at, kLegacySignatureLength,
                       reinterpret_cast<const char*>(signature),
                       kLegacySignatureLength);
    }
  }
}
