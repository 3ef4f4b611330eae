// Loading the installed packages from flash.
//
// Everything read here lives on flash, where a power cut or another program
// may have left it damaged. Nothing read is trusted for a size: words and lines
// are read with a length limit, so a damaged file costs at most one short
// string of memory, never the size of the file.
//
// Three cases are kept apart for every file: missing (its absence has a
// meaning: an empty list, no state, no request), malformed (it was read and
// is wrong: the record is scheduled for removal), and unreadable (it is there
// but opening or reading it failed). An unreadable file says nothing about
// the package, so it schedules nothing; it is reported and its path recorded
// in the Repository, and the runs then change nothing.

#include "repo/repository_loader.h"

#include <dirent.h>
#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <string>
#include <unordered_set>

#include "console/console.h"
#include "repo/file_read_buf.h"
#include "repo/repository.h"
#include "staging/device_paths.h"

namespace {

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
WordResult readWord(std::istream& in, size_t limit, std::string* word) {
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

enum class LineResult { kLine, kEnd, kTooLong };

// Reads one line without its newline, keeping at most limit bytes. A last
// line without a newline is still a line. kTooLong: the line was longer than
// limit and has been passed over whole.
LineResult readLine(std::istream& in, size_t limit, std::string* line) {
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

bool isHidden(const char* entryName) { return entryName[0] == '.'; }

// The error numbers that say a file or directory is not there.
bool isMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Closes the directory when the walk ends, whichever way.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// The next entry of dir, or none at its end. A failed read of the directory
// also ends it, with *error set: the entries seen are then not all there
// are.
const dirent* nextEntry(DIR* dir, int* error) {
  errno = 0;
  const dirent* entry = readdir(dir);
  *error = entry == nullptr ? errno : 0;
  return entry;
}

// Opens "/flash/var/pdb/" once more after it was opened for the first walk;
// a failure now is a read failure, whatever its cause.
DirHandle reopenRepositoryRoot(Repository& repository) {
  DirHandle dir(opendir(kRepositoryRoot));
  if (!dir) {
    // Taken before the path argument is made: that may allocate.
    const int error = errno;
    noteUnreadable(repository, kRepositoryRoot, error);
  }
  return dir;
}

// Whether the image of the package or bundle called name was there but
// could not be read. Such a record is known by name only: its meta files (an
// image package has none) do not describe it; and a member of such a bundle
// is no orphan.
bool imageUnreadable(const Repository& repository, const std::string& name) {
  const std::vector<std::string>& paths = repository.unreadablePaths;
  for (const std::string& path :
       {repositoryDir(name) + "image", kImageDirectory + name}) {
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
  }
  return false;
}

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

// Reads the owned paths of the "files" at path into the record. False when
// the file is missing (a bundle has none); a file that cannot be read is
// reported and recorded, and counts as there.
bool loadFiles(Repository& repository, const std::string& path,
               InstalledPackage* record) {
  FileReadBuf file(path);
  if (file.isOpen()) {
    std::istream in(&file);
    readFiles(in, &record->files);
  }
  checkRead(repository, path, file);
  return !file.missing();
}

}  // namespace

void noteUnreadable(Repository& repository, const std::string& path,
                    int error) {
  std::vector<std::string>& paths = repository.unreadablePaths;
  if (std::find(paths.begin(), paths.end(), path) != paths.end()) return;
  paths.push_back(path);
  printError(repository.console, "could not read %s: %s", path.c_str(),
             strerror(error));
}

bool checkRead(Repository& repository, const std::string& path,
               const FileReadBuf& file) {
  if (!file.failed()) return true;
  noteUnreadable(repository, path, file.error());
  return false;
}

bool forEachEntryName(Repository& repository,
                      const std::function<void(const char* name)>& visit,
                      int* openError) {
  DirHandle dir(opendir(kRepositoryRoot));
  if (!dir) {
    *openError = errno;
    return false;
  }
  int readError = 0;
  while (const dirent* entry = nextEntry(dir.get(), &readError)) {
    if (isHidden(entry->d_name)) continue;
    visit(entry->d_name);
  }
  if (readError != 0) noteUnreadable(repository, kRepositoryRoot, readError);
  return true;
}

void noteRepositoryUnopened(Repository& repository, int error) {
  printWarning(repository.console, "could not open repo");
  if (!isMissing(error)) noteUnreadable(repository, kRepositoryRoot, error);
}

void loadEntries(Repository& repository) {
  DirHandle dir = reopenRepositoryRoot(repository);
  if (!dir) return;
  PackageList& packages = repository.packages;
  // Records read from images: their state and schedule come from flash too.
  for (size_t i = 0; i < packages.size(); ++i)
    loadEntry(repository, packages[i]);
  // Names already loaded; a search of the list per entry would make loading
  // quadratic in the number of installed packages.
  std::unordered_set<std::string> loaded;
  for (const InstalledPackage* p : packages) loaded.insert(p->name);
  int readError = 0;
  while (const dirent* entry = nextEntry(dir.get(), &readError)) {
    if (isHidden(entry->d_name)) continue;
    if (!loaded.insert(entry->d_name).second) continue;
    InstalledPackage* record = new InstalledPackage(entry->d_name);
    loadEntry(repository, record);
    packages.push_back(record);
  }
  if (readError != 0) noteUnreadable(repository, kRepositoryRoot, readError);
}

void loadEntry(Repository& repository, InstalledPackage* record) {
  const std::string dir = repositoryDir(record->name);
  if (record->version == 0 && !imageUnreadable(repository, record->name)) {
    const std::string versionPath = dir + "version";
    FileReadBuf versionFile(versionPath);
    std::istream version(&versionFile);
    const bool versionRead =
        static_cast<bool>(version >> record->version >> record->buildTime);
    if (checkRead(repository, versionPath, versionFile) && !versionRead) {
      record->action = kActionUninstall;
    }
    const struct {
      const char* file;
      std::vector<Dependency>* list;
      bool withOrder;
    } lists[] = {{"deps", &record->depends, false},
                 {"provides", &record->provides, true},
                 {"conflicts", &record->conflicts, false}};
    for (const auto& l : lists) {
      if (readList(repository, dir + l.file, l.list, l.withOrder) ==
          ListRead::kMalformed) {
        record->action = kActionUninstall;
      }
    }
    const std::string bundlePath = dir + "bundle";
    FileReadBuf bundleFile(bundlePath);
    std::istream bundle(&bundleFile);
    std::string bundleName;
    const bool bundleRead =
        bundleFile.isOpen() &&
        readWord(bundle, kMaxNameLength, &bundleName) == WordResult::kWord;
    if (checkRead(repository, bundlePath, bundleFile) && bundleRead) {
      record->bundle.name = bundleName;
      record->bundle.minVersion = 0;
      record->bundle.maxVersion = 0;
      // Its bundle's image did not supply this member, so the bundle is
      // gone, unless that image is there and could not be read.
      if (!imageUnreadable(repository, bundleName)) {
        record->action = kActionUninstall;
      }
    }
    record->isBundle = !loadFiles(repository, dir + "files", record);
  } else {
    // A record read from an image: the image says whether it is a bundle,
    // but only "files" says which files it owns.
    loadFiles(repository, dir + "files", record);
  }

  record->userChoice = false;
  const std::string disabledPath = dir + "disabled";
  FileReadBuf disabledFile(disabledPath);
  // A state file that is there but cannot be opened is there all the same.
  record->disabled = !disabledFile.missing();
  if (disabledFile.isOpen()) {
    std::istream disabled(&disabledFile);
    std::string line;
    readLine(disabled, kMaxNameLength, &line);
    record->userChoice = line != "auto";
  }
  checkRead(repository, disabledPath, disabledFile);
  if (!record->disabled) {
    // Only whether it is there counts; its content is not read.
    const std::string enabledPath = dir + "enabled";
    FileReadBuf enabledFile(enabledPath);
    if (enabledFile.isOpen()) record->userChoice = true;
    checkRead(repository, enabledPath, enabledFile);
  }

  // Last, so that a request overrides the uninstall that broken meta files
  // asked for.
  if (isPlaceholder(*record)) return;
  const std::string schedulePathText = schedulePath(record->name);
  FileReadBuf scheduleFile(schedulePathText);
  std::istream schedule(&scheduleFile);
  std::string word;
  const bool scheduleRead =
      scheduleFile.isOpen() &&
      readWord(schedule, kMaxNameLength, &word) == WordResult::kWord;
  // A request read only in part is no request.
  if (!checkRead(repository, schedulePathText, scheduleFile) || !scheduleRead)
    return;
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

ListRead readList(Repository& repository, const std::string& path,
                  std::vector<Dependency>* list, bool withOrder) {
  FileReadBuf file(path);
  if (file.missing()) return ListRead::kRead;  // a missing list is an empty one
  std::istream in(&file);
  bool wellFormed = true;
  while (file.isOpen()) {
    Dependency entry;
    WordResult name = readWord(in, kMaxNameLength, &entry.name);
    if (name == WordResult::kEnd) break;
    if (name == WordResult::kTooLong) {
      wellFormed = false;
      break;
    }
    in >> entry.minVersion >> entry.maxVersion;
    if (withOrder) in >> entry.order;
    if (in.fail()) {
      wellFormed = false;
      break;
    }
    list->push_back(entry);
  }
  // A read error is neither the end of the list nor damage in it: what the
  // rest of the file holds is not known.
  if (!checkRead(repository, path, file)) return ListRead::kUnreadable;
  return wellFormed ? ListRead::kRead : ListRead::kMalformed;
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
  return kScheduleRoot + sanitisedName(name) + "/schedule";
}
