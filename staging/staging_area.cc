#include "staging/staging_area.h"

std::ofstream stageFile(Manifest&, const std::string&, uint32_t, uint32_t) {
  return std::ofstream();
}
bool hasEnoughSpace(const Manifest&) { return true; }
bool isStagingTempFile(const std::string&) { return false; }
