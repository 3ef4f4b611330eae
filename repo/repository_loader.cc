// Loading the installed packages from flash.
//
// Everything read here lives on flash, where a power cut or another program
// may have left it damaged. Nothing read is trusted for a size: words and lines
// are read with a length limit, so a damaged file costs at most one short
// string of memory, never the size of the file.

#include "repo/repository_loader.h"

#include <dirent.h>

#include <cstdint>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <unordered_set>

#include "console/console.h"
#include "package/package_reader.h"
#include "repo/repository.h"

namespace {

const char kRepositoryRoot[] = "/flash/var/pdb/";
const char kImageDirectory[] = "/rw/pckg/.images/";

// A package name is also a directory name, so nothing longer is a name.
constexpr size_t kMaxNameLength = 255;
// Nothing longer can name a file the package owns.
constexpr size_t kMaxPathLength = 4096;

enum class WordResult { kWord, kEnd, kTooLong };

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
         c == '\f';
}

// Reads the next white-space-delimited word, as stream extraction does, but
// keeps at most limit bytes of it. kEnd when no word is left; kTooLong (the
// stream then stands after the word) when the word is longer than limit.
WordResult readWordFrom(std::istream& in, size_t limit, std::string* word) {
  word->clear();
  std::streambuf* buf = in.rdbuf();
  if (!in.good() || buf == nullptr) {
    in.setstate(std::ios::failbit);
    return WordResult::kEnd;
  }
  int c = buf->sgetc();
  while (c != EOF && isBlank(c)) c = buf->snextc();
  if (c == EOF) {
    in.setstate(std::ios::eofbit | std::ios::failbit);
    return WordResult::kEnd;
  }
  bool tooLong = false;
  while (c != EOF && !isBlank(c)) {
    if (word->size() < limit) {
      word->push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
    c = buf->snextc();
  }
  if (c == EOF) in.setstate(std::ios::eofbit);
  if (tooLong) {
    word->clear();
    in.setstate(std::ios::failbit);
    return WordResult::kTooLong;
  }
  return WordResult::kWord;
}

// The file buffer throws when the read system call fails (a flash read
// error), and the two readers above take characters from it directly, not
// through the stream's operators that would catch it. Such a failure ends
// the file here, with the stream marked bad.
WordResult readWord(std::istream& in, size_t limit, std::string* word) {
  try {
    return readWordFrom(in, limit, word);
  } catch (...) {
    word->clear();
    in.setstate(std::ios::badbit);
    return WordResult::kEnd;
  }
}

enum class LineResult { kLine, kEnd, kTooLong };

// Reads one line without its newline, keeping at most limit bytes. A last
// line without a newline is still a line. kTooLong: the line was longer than
// limit and has been passed over whole.
LineResult readLineFrom(std::istream& in, size_t limit, std::string* line) {
  line->clear();
  std::streambuf* buf = in.rdbuf();
  if (!in.good() || buf == nullptr) return LineResult::kEnd;
  int c = buf->sgetc();
  if (c == EOF) {
    in.setstate(std::ios::eofbit);
    return LineResult::kEnd;
  }
  bool tooLong = false;
  while (c != EOF && c != '\n') {
    if (line->size() < limit) {
      line->push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
    c = buf->snextc();
  }
  if (c == '\n') {
    buf->sbumpc();
  } else {
    in.setstate(std::ios::eofbit);
  }
  if (tooLong) {
    line->clear();
    return LineResult::kTooLong;
  }
  return LineResult::kLine;
}

LineResult readLine(std::istream& in, size_t limit, std::string* line) {
  try {
    return readLineFrom(in, limit, line);
  } catch (...) {
    line->clear();
    in.setstate(std::ios::badbit);
    return LineResult::kEnd;
  }
}

bool isHidden(const char* entryName) { return entryName[0] == '.'; }

// Closes the directory when the walk ends, whichever way.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Reads the owned paths of "files": one per line, the leading "/" put back
// where the writer dropped it. Empty lines and lines too long to be a path
// are passed over.
void readFiles(std::istream& in, std::set<std::string>* files) {
  std::string line;
  for (;;) {
    LineResult result = readLine(in, kMaxPathLength, &line);
    if (result == LineResult::kEnd) break;
    if (result == LineResult::kTooLong || line.empty()) continue;
    if (line[0] != '/') line.insert(0, 1, '/');
    files->insert(line);
  }
}

// Reads the records of one image: a single package, or the members of a
// bundle followed by the bundle. record is appended or deleted.
void loadImage(Repository& repository, std::istream& image,
               InstalledPackage* record) {
  PackageReader reader(image, false, nullptr);
  reader.wantedTypes = {kPartBundleHeader, kPartHeader,   kPartText24,
                        kPartNote,         kPartDepends, kPartProvides,
                        kPartConflicts};
  reader.nextPart();
  if (reader.partType != kPartBundleHeader) {
    // A record without a readable header keeps its directory name and
    // version 0; loadEntry then reads its meta files.
    readPackageHeader(reader, record);
    repository.packages.push_back(record);
    return;
  }
  readPackageHeader(reader, record);
  Dependency reference;
  reference.name = record->name;
  reference.minVersion = record->version;
  reference.maxVersion = record->version;
  while (reader.partType == kPartHeader) {
    InstalledPackage* member = new InstalledPackage();
    const bool ok = readPackageHeader(reader, member);
    if (member->name.empty()) {
      // No name, no record: it would stand for the repository root itself.
      delete member;
    } else {
      member->bundle = reference;
      repository.packages.push_back(member);
    }
    // A header that could not be read leaves the reader on the same part;
    // going on would read it again forever.
    if (!ok) break;
  }
  repository.packages.push_back(record);
}

}  // namespace

void Repository::open(bool quietRun, const std::string& deviceArchitecture) {
  quiet = quietRun;
  architecture = deviceArchitecture;
  if (!scanImages(*this, kRepositoryRoot, false)) {
    printWarning(*this, "could not open repo");
    return;
  }
  scanImages(*this, kImageDirectory, true);

  DirHandle dir(opendir(kRepositoryRoot));
  if (!dir) return;
  // Records read from images: their state and schedule come from flash too.
  for (size_t i = 0; i < packages.size(); ++i) loadEntry(packages[i]);
  // Names already loaded; a search of the list per entry would make loading
  // quadratic in the number of installed packages.
  std::unordered_set<std::string> loaded;
  for (const InstalledPackage* p : packages) loaded.insert(p->name);
  while (const dirent* entry = readdir(dir.get())) {
    if (isHidden(entry->d_name)) continue;
    if (!loaded.insert(entry->d_name).second) continue;
    InstalledPackage* record = new InstalledPackage(entry->d_name);
    loadEntry(record);
    packages.push_back(record);
  }
}

bool scanImages(Repository& repository, const std::string& directory,
                bool fromImageDirectory) {
  DirHandle dir(opendir(kRepositoryRoot));
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (isHidden(entry->d_name)) continue;
    std::unique_ptr<InstalledPackage> record(
        new InstalledPackage(entry->d_name));
    const std::string imagePath =
        fromImageDirectory ? directory + entry->d_name
                           : repositoryDir(record->name) + "image";
    std::ifstream image(imagePath, std::ios::in | std::ios::binary);
    if (!image.is_open()) continue;
    loadImage(repository, image, record.release());
  }
  return true;
}

void loadEntry(InstalledPackage* record) {
  const std::string dir = repositoryDir(record->name);
  if (record->version == 0) {
    std::ifstream version(dir + "version");
    if (!(version >> record->version >> record->buildTime)) {
      record->action = kActionUninstall;
    }
    if (!readList(dir + "deps", &record->depends, false)) {
      record->action = kActionUninstall;
    }
    if (!readList(dir + "provides", &record->provides, true)) {
      record->action = kActionUninstall;
    }
    if (!readList(dir + "conflicts", &record->conflicts, false)) {
      record->action = kActionUninstall;
    }
    std::ifstream bundle(dir + "bundle");
    std::string bundleName;
    if (bundle.is_open() &&
        readWord(bundle, kMaxNameLength, &bundleName) == WordResult::kWord) {
      record->bundle.name = bundleName;
      record->bundle.minVersion = 0;
      record->bundle.maxVersion = 0;
      // Its bundle's image did not supply this member, so the bundle is gone.
      record->action = kActionUninstall;
    }
    std::ifstream files(dir + "files");
    record->isBundle = !files.is_open();
    if (files.is_open()) readFiles(files, &record->files);
  } else {
    // A record read from an image: the image says whether it is a bundle,
    // but only "files" says which files it owns.
    std::ifstream files(dir + "files");
    if (files.is_open()) readFiles(files, &record->files);
  }

  record->userChoice = false;
  std::ifstream disabled(dir + "disabled");
  if (disabled.is_open()) {
    record->disabled = true;
    std::string line;
    readLine(disabled, kMaxNameLength, &line);
    record->userChoice = line != "auto";
  } else {
    record->disabled = false;
  }
  if (!record->disabled) {
    std::ifstream enabled(dir + "enabled");
    if (enabled.is_open()) record->userChoice = true;
  }

  // Last, so that a request overrides the uninstall that broken meta files
  // asked for.
  if (isPlaceholder(*record)) return;
  std::ifstream schedule(schedulePath(record->name));
  std::string word;
  if (!schedule.is_open() ||
      readWord(schedule, kMaxNameLength, &word) != WordResult::kWord) {
    return;
  }
  if (word == "uninstall") {
    record->action = kActionUninstall;
  } else if (word == "enable") {
    record->action = kActionEnable;
    record->userChoice = true;
  } else if (word == "disable") {
    record->action = kActionDisable;
    record->userChoice = true;
  }
}

bool readList(const std::string& path, std::vector<Dependency>* list,
              bool withOrder) {
  std::ifstream in(path);
  if (!in.is_open()) return true;  // a missing list is an empty one
  for (;;) {
    Dependency entry;
    WordResult name = readWord(in, kMaxNameLength, &entry.name);
    // A read error is a damaged list, not its end.
    if (name == WordResult::kEnd) return !in.bad();
    if (name == WordResult::kTooLong) return false;
    in >> entry.minVersion >> entry.maxVersion;
    if (withOrder) in >> entry.order;
    if (in.fail()) return false;
    list->push_back(entry);
  }
}

std::string sanitisedName(const std::string& name) {
  std::string kept;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
        (u >= '0' && u <= '9') || u == '-') {
      kept.push_back(c);
    }
  }
  return kept;
}

std::string schedulePath(const std::string& name) {
  return "/ram/pdb/" + sanitisedName(name) + "/schedule";
}
