/*
 * Reads orpkg command lines and the values given in them. OptionSet::parse matches each argument
 * against a table of OptionSpec entries, storing every option's values under its long name and all
 * other arguments as positional ones. has, value and values then read that map, so parse must run
 * first; each call to parse clears the results of the previous one. The free functions check
 * single values: unsigned and signed 32-bit numbers, package names, NAME:MIN:MAX[:ORDER]
 * dependency specs, PATH=N processor classes and the build time.
 */
#include "tools/orpkg_options.h"

#include <cstdlib>
#include <ctime>

#include "repo/package.h"
#include "repo/version.h"

namespace {

const OptionSpec* findLong(const std::vector<OptionSpec>& known,
                           const std::string& name) {
  for (const OptionSpec& option : known) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Entries with shortName 0 are skipped, so an option with no short form can never match a NUL
// character.
const OptionSpec* findShort(const std::vector<OptionSpec>& known, char c) {
  for (const OptionSpec& option : known) {
    if (option.shortName != 0 && option.shortName == c) return &option;
  }
  return nullptr;
}

// Errors always name the long form, so "-o" with no value reports "--output needs a value".
std::string displayOption(const OptionSpec& option) {
  return std::string("--") + option.name;
}

// Splits text at every ':'; "a::b" gives "a", "", "b".
std::vector<std::string> splitColons(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    if (colon == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, colon - start));
    start = colon + 1;
  }
}

// An empty field means no bound and stores 0. In "foo::X", for example, the lowest version stays 0
// and only the highest is parsed.
bool parseBound(const std::string& text, const char* what, uint32_t* code,
                std::string* error) {
  if (text.empty()) {
    *code = 0;
    return true;
  }
  std::string why;
  if (!parseVersion(text, code, &why)) {
    *error = std::string("bad ") + what + " version \"" + text + "\": " + why;
    return false;
  }
  return true;
}

}  // namespace

bool OptionSet::parse(const std::vector<std::string>& args,
                      const std::vector<OptionSpec>& known,
                      std::string* error) {
  values_.clear();
  positional_.clear();
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than 2 characters and so counts as positional. After "--", every
    // argument does.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* option = nullptr;
    bool hasInlineValue = false;
    std::string inlineValue;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      const size_t equals = name.find('=');
      if (equals != std::string::npos) {
        hasInlineValue = true;
        inlineValue = name.substr(equals + 1);
        name.resize(equals);
      }
      option = findLong(known, name);
      if (option == nullptr) {
        *error = "unknown option --" + name;
        return false;
      }
    } else {
      // Short options stand alone: they cannot be grouped and cannot carry their value in the same
      // argument, so "-ofile" is rejected as unknown.
      option = arg.size() == 2 ? findShort(known, arg[1]) : nullptr;
      if (option == nullptr) {
        *error = "unknown option " + arg;
        return false;
      }
    }
    std::string value;
    if (option->takesValue) {
      if (hasInlineValue) {
        value = inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken as the value even when it starts with '-'. For example, "-o
        // --name" sets the output to "--name".
        value = args[++i];
      } else {
        *error = displayOption(*option) + " needs a value";
        return false;
      }
    } else if (hasInlineValue) {
      *error = displayOption(*option) + " takes no value";
      return false;
    }
    // operator[] creates the entry. A flag stores an empty string, which is enough for has() to
    // see it.
    std::vector<std::string>& slot = values_[option->name];
    if (!slot.empty() && !option->repeatable) {
      *error = displayOption(*option) + " given twice";
      return false;
    }
    slot.push_back(value);
  }
  return true;
}

bool OptionSet::has(const std::string& name) const {
  return values_.count(name) != 0;
}

std::string OptionSet::value(const std::string& name,
                             const std::string& fallback) const {
  auto it = values_.find(name);
  // When a repeatable option was given several times, only the first value comes back here; values
  // returns all of them.
  return it == values_.end() ? fallback : it->second.front();
}

std::vector<std::string> OptionSet::values(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

// Accepts plain decimal digits, or hex after "0x" or "0X". Signs, spaces and empty text are
// rejected. "0x" alone is not longer than 2, so it is read as decimal and fails at the 'x'.
bool parseUint32(const std::string& text, uint32_t* value) {
  unsigned base = 10;
  size_t i = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v * base + digit;
    // The check after each digit keeps v below 2^32 before the next multiply, so v * 16 + 15
    // always fits in 64 bits. "0x100000000" fails at its last digit.
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parseInt32(const std::string& text, int32_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // At most ten digits keeps v far inside int64_t. The range check applies after the sign, so
  // "-2147483648" passes and "2147483648" fails. A leading '+' is rejected.
  if (digits.empty() || digits.size() > 10) return false;
  int64_t v = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool checkPackageName(const std::string& name, std::string* error) {
  if (name.empty()) {
    *error = "empty name";
    return false;
  }
  // The limit counts bytes, not characters, so a multibyte UTF-8 name reaches it sooner.
  if (name.size() > 16) {
    *error = "name \"" + name + "\" is longer than 16 bytes";
    return false;
  }
  if (name.find('\0') != std::string::npos) {
    *error = "name holds a NUL byte";
    return false;
  }
  return true;
}

// splitColons always returns at least one field, so fields[0] exists even for empty text.
// "foo:::3" gives no bounds and order 3. On any error *dependency is left unchanged, because d is
// copied out only at the end.
bool parseDependencySpec(const std::string& text, bool withOrder,
                         Dependency* dependency, std::string* error) {
  const std::vector<std::string> fields = splitColons(text);
  const size_t maxFields = withOrder ? 4 : 3;
  if (fields.size() > maxFields) {
    *error = "\"" + text + "\" has too many fields (" +
             (withOrder ? "NAME[:MIN[:MAX[:ORDER]]]" : "NAME[:MIN[:MAX]]") +
             ")";
    return false;
  }
  Dependency d;
  d.name = fields[0];
  if (!checkPackageName(d.name, error)) return false;
  if (fields.size() > 1 &&
      !parseBound(fields[1], "lowest", &d.minVersion, error))
    return false;
  if (fields.size() > 2 &&
      !parseBound(fields[2], "highest", &d.maxVersion, error))
    return false;
  // An empty ORDER field keeps Dependency's default order.
  if (fields.size() > 3 && !fields[3].empty() &&
      !parseInt32(fields[3], &d.order)) {
    *error = "bad order \"" + fields[3] + "\" in \"" + text + "\"";
    return false;
  }
  *dependency = d;
  return true;
}

bool parseCpuClassSpec(const std::string& text, std::string* path,
                       uint8_t* cpuClass, std::string* error) {
  // The last '=' splits the text, so the path may contain '='. "a=b=2" gives path "a=b" and class
  // 2. A leading '=' fails because the path would be empty. Hex such as "x=0x3" is accepted.
  const size_t equals = text.rfind('=');
  uint32_t n = 0;
  if (equals == std::string::npos || equals == 0 ||
      !parseUint32(text.substr(equals + 1), &n) || n > 4) {
    *error = "bad processor class \"" + text + "\" (PATH=N, N from 0 to 4)";
    return false;
  }
  *path = text.substr(0, equals);
  *cpuClass = static_cast<uint8_t>(n);
  return true;
}

bool buildTimeOption(const OptionSet& options, uint32_t* seconds,
                     std::string* error) {
  if (options.has("build-time")) {
    if (!parseUint32(options.value("build-time"), seconds)) {
      *error = "bad --build-time \"" + options.value("build-time") +
               "\" (seconds since 1970)";
      return false;
    }
    return true;
  }
  // --build-time comes first, then a non-empty SOURCE_DATE_EPOCH, then the current clock. An empty
  // variable is ignored rather than rejected.
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && epoch[0] != '\0') {
    if (!parseUint32(epoch, seconds)) {
      *error = std::string("bad SOURCE_DATE_EPOCH \"") + epoch + "\"";
      return false;
    }
    return true;
  }
  *seconds = static_cast<uint32_t>(time(nullptr));
  return true;
}
