#include "fuzz/package_resigner.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>

#include "package/package_reader.h"
#include "package/part_stream_buf.h"
#include "package/signature.h"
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
  reader.wantedTypes = {kPartSignature};
  PartStreamBuf& buf = *reader.partBuf();
  while (reader.nextPart() == kPartSignature) {
    // What the signature check does: finish the digest, then take the
    // signature bytes straight from the source.
    const bool sha256 = buf.activeDigest == &buf.sha256;
    buf.activeDigest->finish(buf.digestValue);
    if (buf.remaining < kLegacySignatureLength) continue;
    const uint32_t wanted = buf.remaining >= kFullSignatureLength
                                ? kFullSignatureLength
                                : kLegacySignatureLength;
    const uint64_t at = reader.absolutePosition();
    char skipped[kFullSignatureLength];
    const std::streamsize got = buf.source->sgetn(skipped, wanted);
    if (got != static_cast<std::streamsize>(wanted)) return;
    buf.remaining -= wanted;
    if (wanted == kFullSignatureLength && sha256) {
      uint8_t signature[64];
      if (ed25519Sign(ed25519Seed_, buf.digestValue, 32, signature))
        bytes->replace(at + kLegacySignatureLength, 64,
                       reinterpret_cast<const char*>(signature), 64);
    } else {
      uint8_t signature[kLegacySignatureLength];
      if (legacySign(legacySecret_, buf.digestValue, signature))
        bytes->replace(at, kLegacySignatureLength,
                       reinterpret_cast<const char*>(signature),
                       kLegacySignatureLength);
    }
  }
}
