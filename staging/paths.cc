#include "staging/paths.h"

std::string parentDir(const std::string& path) { return path; }
void makeDirs(const std::string&) {}
