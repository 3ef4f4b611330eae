#include "package/signature.h"

bool secureMarkerPresent() { return true; }
bool legacyVersionAllowed(const Package&) { return false; }
bool legacyAllowed(const Package&) { return false; }
bool verifySignature(PackageReader&, const Package&) { return false; }
