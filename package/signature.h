// The signature check at a package's signature part (type 9). A package is
// accepted when its Ed25519 signature verifies against the compiled-in
// signing key, or when its legacy signature verifies against the legacy key
// and the legacy policy admits legacy-signed packages for this package on
// this device. The digest the signatures cover is the one the reader's part
// stream has been computing since the package's header part.
#ifndef PACKAGE_SIGNATURE_H_
#define PACKAGE_SIGNATURE_H_

#include <cstdint>

class Package;
class PackageReader;

// True when the marker "/ram/SECURE" exists: the device then refuses
// packages that carry only a legacy signature.
bool secureMarkerPresent();
// The version side of the legacy policy: "branding", or a version code in one
// of the ranges that were still shipped with legacy signatures.
bool legacyVersionAllowed(const Package& package);
// The whole legacy policy: no secure marker and an admitted version.
bool legacyAllowed(const Package& package);

// Runs with the reader standing on a signature part, nothing of it consumed,
// digesting enabled. Finishes the running digest, consumes the signature
// bytes it needs (copying them to the copy target, never digesting them) and
// leaves any further bytes of the part for the next nextPart. True when the
// package is accepted. The Ed25519 signature is only tried over a SHA-256
// digest: a SHA-1 digest leaves 12 of its 32 message bytes undefined, so such
// a package stands or falls by its legacy signature.
bool verifySignature(PackageReader& reader, const Package& package);

#endif  // PACKAGE_SIGNATURE_H_
