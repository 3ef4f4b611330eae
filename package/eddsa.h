// Ed25519 signature verification in the shape of the platform crypto
// library's interface, backed by libcrypto.
#ifndef PACKAGE_EDDSA_H_
#define PACKAGE_EDDSA_H_

#include <cstdint>

namespace asn1 {

// A byte range [begin, end); not owned.
struct blob {
  const uint8_t* begin;
  const uint8_t* end;
};

}  // namespace asn1

namespace eddsa {

// Non-zero when signature (64 bytes) is a valid Ed25519 signature of
// message by publicKey (32 bytes, standard encoding). Ranges of any other
// size, or a key that is not a valid point, give 0.
int verify(asn1::blob publicKey, asn1::blob message, asn1::blob signature);

}  // namespace eddsa

#endif  // PACKAGE_EDDSA_H_
