// Command-line options of one orpkg command. Long options take their value
// as the next argument or after "=" ("--name x", "--name=x"); a few have a
// one-letter form ("-o x"). Options that may repeat keep every value in
// order; anything that does not start with "-" is a positional argument, and
// "--" ends the options. Also the small value parsers the commands share.
#ifndef TOOLS_ORPKG_OPTIONS_H_
#define TOOLS_ORPKG_OPTIONS_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Dependency;

struct OptionSpec {
  const char* name;  // long name without the dashes: "output"
  char shortName;    // 'o' for "-o", or 0
  bool takesValue;
  bool repeatable;
};

class OptionSet {
 public:
  // Parses args (without the program and command names). On failure returns
  // false and sets *error to one line such as "unknown option --x".
  bool parse(const std::vector<std::string>& args,
             const std::vector<OptionSpec>& known, std::string* error);

  bool has(const std::string& name) const;
  // The value of a single-valued option, or fallback when it was not given.
  std::string value(const std::string& name,
                    const std::string& fallback = std::string()) const;
  // Every value of a repeatable option, in command-line order.
  std::vector<std::string> values(const std::string& name) const;
  const std::vector<std::string>& positional() const { return positional_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
};

// Unsigned 32-bit number in decimal, or hexadecimal with "0x". Rejects signs,
// blanks, trailing text and values above 0xFFFFFFFF.
bool parseUint32(const std::string& text, uint32_t* value);

// Signed 32-bit decimal number, with an optional leading "-".
bool parseInt32(const std::string& text, int32_t* value);

// "NAME[:MIN[:MAX]]", or "NAME[:MIN[:MAX[:ORDER]]]" when withOrder. MIN and
// MAX are version texts; an empty or missing bound is 0 (no bound). NAME must
// be 1 to 16 bytes.
bool parseDependencySpec(const std::string& text, bool withOrder,
                         Dependency* dependency, std::string* error);

// "PATH=N" with N a processor class of 0 to 4.
bool parseCpuClassSpec(const std::string& text, std::string* path,
                       uint8_t* cpuClass, std::string* error);

// The --build-time option in seconds since 1970; without it
// SOURCE_DATE_EPOCH, and without that the current time.
bool buildTimeOption(const OptionSet& options, uint32_t* seconds,
                     std::string* error);

// Checks a package or bundle name: 1 to 16 bytes, no NUL.
bool checkPackageName(const std::string& name, std::string* error);

#endif  // TOOLS_ORPKG_OPTIONS_H_
