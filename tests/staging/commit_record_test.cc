// The commit record must tell a complete record from one a power cut left
// short: a record cut anywhere before its last byte never reads as complete,
// or the next start-up would carry out half a commit.
#include "staging/commit_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

CommitSteps sampleSteps() {
  return {
      {CommitStepKind::kRemoveFile, "/flash/lib/old", ""},
      {CommitStepKind::kLink, "/flash/var/pdb/k/image", "/flash/bootimage"},
      {CommitStepKind::kMove, "/flash/bin/tool", "/flash/.staging/tmpAb12Cd"},
      // Bytes that would break a line or a field survive the trip.
      {CommitStepKind::kMove, "/flash/odd name\nwith %25 and \x7f",
       "/flash/.staging/tmp000000"},
      {CommitStepKind::kCopy, "/flash/big", "/ram/tmpZZZZZZ"},
      {CommitStepKind::kRemove, "/flash/var/pdb/gone", ""},
  };
}

void expectSameSteps(const CommitSteps& expected, const CommitSteps& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].kind, actual[i].kind) << i;
    EXPECT_EQ(expected[i].path, actual[i].path) << i;
    EXPECT_EQ(expected[i].argument, actual[i].argument) << i;
  }
}

TEST(CommitRecordTest, ReadsBackWhatWasWritten) {
  ScratchDir scratch;
  const std::string path = scratch.at("COMMIT");
  for (const CommitSteps& steps : {sampleSteps(), CommitSteps()}) {
    ASSERT_TRUE(writeCommitRecord(path, steps).ok());
    CommitSteps read;
    EXPECT_EQ(RecordState::kComplete, readCommitRecord(path, &read));
    expectSameSteps(steps, read);
  }
  const std::string text = readFile(path);
  EXPECT_EQ(0u, text.find("installer commit 1\n")) << text;
}

// A whole record of sampleSteps(), and what a record of other bytes reads as.
class DamagedRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeCommitRecord(path_, sampleSteps()).ok());
    whole_ = readFile(path_);
  }
  RecordState stateOf(const std::string& bytes, CommitSteps* read) {
    EXPECT_TRUE(writeFile(path_, bytes));
    return readCommitRecord(path_, read);
  }

  ScratchDir scratch_;
  const std::string path_ = scratch_.at("COMMIT");
  std::string whole_;
};

TEST_F(DamagedRecordTest, CutShortAnywhereIsIncomplete) {
  for (size_t length = 0; length < whole_.size(); ++length) {
    CommitSteps read;
    EXPECT_EQ(RecordState::kIncomplete,
              stateOf(whole_.substr(0, length), &read))
        << length;
    EXPECT_TRUE(read.empty()) << length;
  }
}

TEST_F(DamagedRecordTest, DamageIsIncomplete) {
  // A flipped byte anywhere, and zeros where a cut file system left a hole.
  CommitSteps read;
  for (size_t i = 0; i < whole_.size(); ++i) {
    std::string damaged = whole_;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    EXPECT_NE(RecordState::kComplete, stateOf(damaged, &read)) << i;
  }
  std::string zeroed = whole_;
  zeroed.replace(30, 20, std::string(20, '\0'));
  EXPECT_EQ(RecordState::kIncomplete, stateOf(zeroed, &read));
}

TEST(CommitRecordTest, AbsentAndUnreadable) {
  ScratchDir scratch;
  CommitSteps read;
  EXPECT_EQ(RecordState::kAbsent,
            readCommitRecord(scratch.at("missing"), &read));
  // A directory opens but cannot be read: that is not "no record".
  ASSERT_EQ(0, mkdir(scratch.at("dir").c_str(), 0755));
  EXPECT_EQ(RecordState::kUnreadable,
            readCommitRecord(scratch.at("dir"), &read));
}

}  // namespace
