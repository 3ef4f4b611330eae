#include "console/post_log.h"

#include <unistd.h>

#include <fstream>
#include <string>

#include "repo/repository.h"

namespace {

const char kPostLogPath[] = "/flash/postlog";
// A taken-over log holds this many zero bytes until the run writes it anew,
// so a run that dies half way leaves a recognisably empty log.
const size_t kBlankLogSize = 4096;

}  // namespace

void PostLog::takeOver(Repository& repository) {
  {
    std::ifstream in(kPostLogPath, std::ios::binary);
    if (in.is_open()) {
      std::string line;
      while (!in.eof()) {
        std::getline(in, line);
        // A line cut off by the end of the file is dropped: it was never
        // completely written.
        if (in.eof() || in.fail()) break;
        repository.messages.push_back(line);
      }
    }
  }
  {
    std::ofstream out(kPostLogPath, std::ios::binary | std::ios::trunc);
    const std::string zeros(kBlankLogSize, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  takenOver_ = true;
}

void PostLog::write(const Repository& repository) const {
  if (!takenOver_ && repository.messages.empty()) return;
  std::ofstream out(kPostLogPath,
                    std::ios::binary |
                        (takenOver_ ? std::ios::trunc : std::ios::app));
  sync();
  for (const std::string& line : repository.messages) out << line << '\n';
}

PostLog& processPostLog() {
  static PostLog log;
  return log;
}

void takeOverPostLog(Repository& repository) {
  processPostLog().takeOver(repository);
}

void writePostLog(const Repository& repository) {
  processPostLog().write(repository);
}
