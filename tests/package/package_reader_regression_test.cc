// Found by failing the read system call under the upgrade: the standard file
// buffer throws when read(2) fails, and the reader took its source's raw
// reads (file header, part headers, skipped parts, signature bytes) straight
// from it, so a flash read error ended the installer with an uncaught
// exception half way through an install. The installer's sources now report
// a read error as the end of the data (FileReadBuf), and the reader must take
// that end for a file cut short wherever it comes.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "package/package_reader.h"
#include "repo/package.h"
#include "tools/package_writer.h"

namespace {

// Hands out `good` bytes of data, then fails the way FileReadBuf does on a
// read error: the data ends there, and every later read ends it again, even
// where the file would go on.
class FailingSource : public std::streambuf {
 public:
  FailingSource(const std::string& data, size_t good)
      : data_(data), good_(good) {}

 protected:
  int_type underflow() override {
    if (position_ >= good_ || position_ >= data_.size()) {
      return traits_type::eof();
    }
    return traits_type::to_int_type(data_[position_]);
  }
  int_type uflow() override {
    const int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof())) ++position_;
    return c;
  }
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      const int_type c = uflow();
      if (traits_type::eq_int_type(c, traits_type::eof())) break;
      s[done++] = traits_type::to_char_type(c);
    }
    return done;
  }

 private:
  std::string data_;
  size_t good_;
  size_t position_ = 0;
};

std::string smallPackage() {
  std::stringbuf out;
  PackageWriter writer(&out);
  writer.writeHeaderPart(kPartHeader, "tool", 0x01006600, 0, 0);
  writer.writeTextPart(kPartNote, std::string(100, 'n'));
  writer.writePart(kPartArchive, std::string(200, 'a'));
  writer.writePart(kPartSignature, std::string(132, 's'));
  writer.finish();
  return out.str();
}

// Walks every wanted part, reading the header as the install does.
void walk(std::istream& source, bool digest) {
  PackageReader reader(source, digest, nullptr);
  reader.wantParts({kPartHeader, kPartArchive, kPartSignature});
  Package package;
  if (reader.nextPart() == kPartHeader) readPackageHeader(reader, &package);
  for (int parts = 0; reader.partType() != kNoPart && parts < 10; ++parts)
    reader.nextPart();
  EXPECT_EQ(kNoPart, reader.partType());
}

TEST(PackageReaderRegressionTest, ReadErrorOfTheSourceEndsTheWalk) {
  const std::string bytes = smallPackage();
  // Inside the file header, a part header, the header record, a part that
  // is skipped, and the last part.
  for (size_t good : {size_t(3), size_t(10), size_t(30), size_t(100),
                      size_t(250), bytes.size() - 10}) {
    SCOPED_TRACE("read error after " + std::to_string(good) + " bytes");
    for (bool digest : {true, false}) {
      FailingSource failing(bytes, good);
      std::istream source(&failing);
      walk(source, digest);
    }
  }
}

}  // namespace
