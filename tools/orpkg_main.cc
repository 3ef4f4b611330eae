// orpkg: the package builder's tool. Everything but the argument vector
// lives in the orpkg library, where the tests run it in-process.
#include <iostream>

#include "tools/orpkg_commands.h"

int main(int argc, char** argv) {
  const CommandArgs args(argv + 1, argv + argc);
  const int status = runOrpkg(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.fail() && status == kExitOk ? kExitFailure : status;
}
