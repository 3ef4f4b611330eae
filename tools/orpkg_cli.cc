// Command dispatch and the overall help of orpkg.
#include "tools/orpkg_commands.h"

namespace {

const char kOverview[] =
    "usage: orpkg COMMAND [OPTIONS] ARGS...\n"
    "\n"
    "Builds, bundles, inspects and verifies package files.\n"
    "\n"
    "commands:\n"
    "  build    make one package file (.orp) from a directory tree\n"
    "  bundle   put package files together into one bundle file (.zmb)\n"
    "  inspect  show every part of a package or bundle file\n"
    "  verify   check digests and signatures as the installer does\n"
    "  keygen   make a new Ed25519 key and a new legacy key\n"
    "\n"
    "\"orpkg COMMAND --help\" shows the options of one command.\n";

}  // namespace

int runOrpkg(const CommandArgs& args, std::ostream& out, std::ostream& err) {
  // Without a command, the overview goes to err rather than out and the exit status marks bad
  // usage, while an explicit help request below prints the same text to out and succeeds.
  if (args.empty()) {
    err << kOverview;
    return kExitUsage;
  }
  const std::string& command = args[0];
  // rest drops the command word, so each command sees only its own arguments, as orpkg_commands.h
  // describes.
  const CommandArgs rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    out << kOverview;
    return kExitOk;
  }
  if (command == "build") return runBuild(rest, out, err);
  if (command == "bundle") return runBundle(rest, out, err);
  if (command == "inspect") return runInspect(rest, out, err);
  if (command == "verify") return runVerify(rest, out, err);
  if (command == "keygen") return runKeygen(rest, out, err);
  // Only exact, case-sensitive command names are dispatched; anything else, including an option in
  // the command's place, ends here with the usage status.
  err << "orpkg: unknown command \"" << command << "\" (try orpkg --help)\n";
  return kExitUsage;
}
