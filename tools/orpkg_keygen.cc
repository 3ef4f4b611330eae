// "orpkg keygen -o PREFIX": a new Ed25519 key and a new legacy key, written
// to PREFIX.ed25519.key and PREFIX.legacy.key (readable by the owner only),
// and the public halves in the form the installer's build settings take.
#include <sys/stat.h>

#include "tools/orpkg_commands.h"
#include "tools/orpkg_options.h"
#include "tools/signer.h"

namespace {

const char kKeygenUsage[] =
    "usage: orpkg keygen -o PREFIX [--force]\n"
    "  writes PREFIX.ed25519.key and PREFIX.legacy.key and prints the public\n"
    "  keys as build settings; --force replaces existing key files\n";

// lstat does not follow links, so a dangling symlink at a key path also counts as existing and is
// not written through.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

}  // namespace

int runKeygen(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  OptionSet options;
  std::string error;
  if (!options.parse(args,
                     {{"output", 'o', true, false},
                      {"force", 0, false, false},
                      {"help", 'h', false, false}},
                     &error)) {
    err << "orpkg keygen: " << error << " (see orpkg keygen --help)\n";
    return kExitUsage;
  }
  if (options.has("help")) {
    out << kKeygenUsage;
    return kExitOk;
  }
  if (!options.has("output") || !options.positional().empty()) {
    err << kKeygenUsage;
    return kExitUsage;
  }
  const std::string prefix = options.value("output");
  const struct {
    KeyKind kind;
    std::string path;
  } keys[] = {{KeyKind::kEd25519, prefix + ".ed25519.key"},
              {KeyKind::kLegacy, prefix + ".legacy.key"}};
  // Both paths are checked before any key is made. A refused run therefore writes neither file.
  for (const auto& key : keys) {
    if (exists(key.path) && !options.has("force")) {
      err << "orpkg keygen: " << key.path
          << " exists; it is not replaced without --force\n";
      return kExitFailure;
    }
  }
  std::string publicHex[2];
  // Index 0 is the Ed25519 key and index 1 the legacy key, matching the order of keys[] and the
  // two settings printed below.
  for (int i = 0; i < 2; ++i) {
    uint8_t secret[32];
    uint8_t publicKey[32];
    if (!generateKey(keys[i].kind, secret) ||
        !publicKeyOf(keys[i].kind, secret, publicKey)) {
      err << "orpkg keygen: cannot make a key\n";
      return kExitFailure;
    }
    const bool written =
        writeKeyFile(keys[i].path, keys[i].kind, secret, &error);
    // The secret is zeroed whether or not the write succeeded. Writing through a volatile pointer
    // keeps the compiler from dropping stores to a buffer that is never read again.
    volatile uint8_t* wipe = secret;
    for (size_t j = 0; j < sizeof(secret); ++j) wipe[j] = 0;
    if (!written) {
      err << "orpkg keygen: cannot write " << keys[i].path << ": " << error
          << "\n";
      return kExitFailure;
    }
    publicHex[i] = toHex(publicKey, sizeof(publicKey));
  }
  // The public keys are printed only after both key files are written, ready to pass as the
  // installer's build settings.
  out << "wrote " << keys[0].path << " and " << keys[1].path << "\n"
      << "-DINSTALLER_SIGNING_PUBLIC_KEY=" << publicHex[0]
      << " -DINSTALLER_LEGACY_PUBLIC_KEY=" << publicHex[1] << "\n";
  return kExitOk;
}
