#include "staging/manifest_file.h"

bool readManifestFile(Manifest&, const std::string&) { return false; }
bool writeManifestFile(const Manifest&, const std::string&) { return false; }
