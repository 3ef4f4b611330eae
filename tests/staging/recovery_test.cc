// What every start does first: finish a commit whose record was complete,
// and sweep staged files that nothing will commit. Runs inside a device root.
#include "staging/recovery.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "staging/commit_record.h"
#include "support/device_root.h"
#include "support/device_root_test.h"

namespace {

// Path of the saved manifest handed to recoverStaging; staged files that its entries name survive
// the sweep while it exists.
const char kSaved[] = "/ram/MANIFEST";

class RecoveryTest : public DeviceRootTest {
 protected:
  // Stops early when the base fixture skipped or failed, since the root may then be unusable;
  // otherwise it writes two live targets and the two staged files that the record moves into
  // place.
  void SetUp() override {
    DeviceRootTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    write("/flash/bin/tool", "tool 1.0");
    write("/flash/bin/gone", "gone");
    write("/flash/.staging/tmpAAAAAA", "tool 2.0");
    write("/flash/.staging/tmpBBBBBB", "new");
  }

  // With whole false, the last three bytes of the written record are cut off, so recovery sees an
  // incomplete record.
  void writeRecord(bool whole) {
    const CommitSteps steps = {
        {CommitStepKind::kMove, "/flash/bin/tool", "/flash/.staging/tmpAAAAAA"},
        {CommitStepKind::kMove, "/flash/etc/new", "/flash/.staging/tmpBBBBBB"},
        {CommitStepKind::kRemoveFile, "/flash/bin/gone", ""},
    };
    // Written inside the root so the record's absolute paths resolve to files there.
    ASSERT_TRUE(root.runInside([&] {
      ASSERT_TRUE(writeCommitRecord("/flash/.staging/COMMIT", steps).ok());
    }));
    if (!whole) {
      const std::string text = root.readFile("/flash/.staging/COMMIT");
      write("/flash/.staging/COMMIT", text.substr(0, text.size() - 3));
    }
  }

  void recover() {
    ASSERT_TRUE(root.runInside([] { recoverStaging(kSaved); }));
  }

  // True only if none of the record's three steps took effect.
  bool untouched() const {
    return root.readFile("/flash/bin/tool") == "tool 1.0" &&
           root.exists("/flash/bin/gone") && !root.exists("/flash/etc/new");
  }
};

// The first move is done by hand before recovery, so recovery must carry out a record whose first
// step has already happened.
TEST_F(RecoveryTest, ACompleteRecordIsCarriedOut) {
  writeRecord(true);
  // Part of it was done before the cut.
  ASSERT_EQ(0, rename(root.at("/flash/.staging/tmpAAAAAA").c_str(),
                      root.at("/flash/bin/tool").c_str()));
  recover();
  EXPECT_EQ("tool 2.0", root.readFile("/flash/bin/tool"));
  EXPECT_EQ("new", root.readFile("/flash/etc/new"));
  EXPECT_FALSE(root.exists("/flash/bin/gone"));
  EXPECT_FALSE(root.exists("/flash/.staging"));
}

TEST_F(RecoveryTest, AnIncompleteRecordIsDroppedWithItsStagedFiles) {
  writeRecord(false);
  recover();
  EXPECT_TRUE(untouched());
  EXPECT_FALSE(root.exists("/flash/.staging"));
}

// The saved manifest names only tmpAAAAAA, so tmpBBBBBB is swept and the targets stay as they
// were.
TEST_F(RecoveryTest, ASavedManifestKeepsItsStagedFiles) {
  write(kSaved, "M /flash/bin/tool /flash/.staging/tmpAAAAAA\n");
  recover();
  EXPECT_TRUE(untouched());
  EXPECT_TRUE(root.exists("/flash/.staging/tmpAAAAAA"));
  EXPECT_FALSE(root.exists("/flash/.staging/tmpBBBBBB"));
  // A reboot takes the MANIFEST away: the "--safe" upgrade is cancelled.
  ASSERT_TRUE(root.remove(kSaved));
  recover();
  EXPECT_FALSE(root.exists("/flash/.staging"));
}

// A directory named COMMIT cannot be read as a record, so recovery leaves both the targets and the
// staged files as they were.
TEST_F(RecoveryTest, AnUnreadableRecordLeavesEverything) {
  ASSERT_TRUE(root.makeDir("/flash/.staging/COMMIT"));
  recover();
  EXPECT_TRUE(untouched());
  EXPECT_TRUE(root.exists("/flash/.staging/tmpAAAAAA"));
  EXPECT_TRUE(root.exists("/flash/.staging/tmpBBBBBB"));
}

// The fs-801 link points at the tmpfs's own staging directory and is swept through, while fs-802
// points at ordinary data that must stay.
TEST_F(RecoveryTest, OtherFileSystemsAreSweptThroughTheirLinks) {
  const std::string boot = root.at("/flash/boot");
  ASSERT_EQ(0, mkdir(boot.c_str(), 0755));
  ASSERT_EQ(0, mount("tmpfs", boot.c_str(), "tmpfs", 0, "size=1m"));
  write("/flash/boot/.staging/tmpCCCCCC", "kernel");
  write("/flash/boot/kernel", "old kernel");
  ASSERT_EQ(0, symlink("/flash/boot/.staging",
                       root.at("/flash/.staging/fs-801").c_str()));
  // A link that does not name a staging directory is never followed.
  write("/flash/data/keep", "keep");
  ASSERT_EQ(0,
            symlink("/flash/data", root.at("/flash/.staging/fs-802").c_str()));
  recover();
  EXPECT_FALSE(root.exists("/flash/boot/.staging"));
  EXPECT_EQ("old kernel", root.readFile("/flash/boot/kernel"));
  EXPECT_EQ("keep", root.readFile("/flash/data/keep"));
  EXPECT_FALSE(root.exists("/flash/.staging"));
  // A detached unmount removes the tmpfs at once, even while something still holds it.
  umount2(boot.c_str(), MNT_DETACH);
}

// The directory made in SetUp is replaced by a plain file of the same name, which recovery must
// remove without touching the targets.
TEST_F(RecoveryTest, AFileInThePlaceOfTheStagingDirectoryGoes) {
  ASSERT_TRUE(root.remove("/flash/.staging"));
  write("/flash/.staging", "not a directory");
  recover();
  EXPECT_FALSE(root.exists("/flash/.staging"));
  EXPECT_TRUE(untouched());
}

}  // namespace
