#include "staging/file_copy.h"

bool copyFile(const std::string&, const std::string&, bool) { return false; }
uint32_t uptimeTicks() { return 0; }
