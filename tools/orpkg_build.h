// "orpkg build": one package file from a directory tree. The parts are
// written in the order the installer reads them: [digest selector] header,
// text 24, architecture, text 2, note, depends, provides,
// conflicts, [image], file archive, signature. The same request always gives
// the same bytes.
#ifndef TOOLS_ORPKG_BUILD_H_
#define TOOLS_ORPKG_BUILD_H_

#include <cstdint>
#include <map>
#include <string>

#include "repo/package.h"
#include "tools/orpkg_signing.h"

struct BuildRequest {
  std::string output;
  std::string tree;
  // name, version, buildTime, flags, texts, architecture, lists and
  // storedAsImage (which adds the image part). An empty text or list is left
  // out of the file.
  Package package;
  bool unrecorded = false;
  // Processor class of single files, by name relative to the tree.
  std::map<std::string, uint8_t> cpuClasses;
  bool sha256 = true;  // else a SHA-1 digest and no digest selector part
  SignMode signMode = SignMode::kEd25519;
  std::string ed25519Key;  // key file paths
  std::string legacyKey;
};

// Checks the request, walks the tree, and writes the package. One line in
// *error on failure; the output file is then left untouched.
bool buildPackage(const BuildRequest& request, std::string* error);

#endif  // TOOLS_ORPKG_BUILD_H_
