// Version codes: a u32 holding major (bits 31-24), minor (23-16), stage letter
// (15-8: 'a' alpha, 'b' beta, 'c' release candidate, 'f' final, anything else
// unnamed) and build (7-0). Codes are compared as plain unsigned integers, so
// alpha < beta < rc < final within one major.minor.
#ifndef REPO_VERSION_H_
#define REPO_VERSION_H_

#include <cstdint>
#include <string>

uint32_t makeVersion(uint32_t major, uint32_t minor, uint32_t stage,
                     uint32_t build);

// Text form for console messages: "6.41.3", "6.41", "7.1beta4", "6.43rc12",
// "7.0alpha"; an unnamed stage prints no word ("6.405" for stage 0 build 5).
std::string formatVersion(uint32_t code);

// The inverse of formatVersion for the named stages: accepts exactly
// MAJOR.MINOR, MAJOR.MINOR.BUILD, and MAJOR.MINOR{alpha,beta,rc}[BUILD], every
// number 0-255. On failure returns false and says why in *error.
bool parseVersion(const std::string& text, uint32_t* code, std::string* error);

#endif  // REPO_VERSION_H_
