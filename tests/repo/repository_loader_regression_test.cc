// Found by failing the read system call under the upgrade: the loader read
// the words of list files and the lines of "files" straight from the file
// buffer, which throws when read(2) fails, so a flash read error while the
// repository loaded ended the installer. A meta file that is a directory
// fails the same way (open succeeds, read does not) and stands in for it.
#include <string>

#include <gtest/gtest.h>

#include "repo/package.h"
#include "repo/repository_loader.h"
#include "support/device_root.h"

namespace {

TEST(RepositoryLoaderRegressionTest, UnreadableMetaFilesDoNotEndTheRun) {
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  struct Case {
    const char* unreadable;  // made a directory
    bool uninstall;          // the record is scheduled for removal
  };
  const Case cases[] = {
      {"deps", true},
      {"provides", true},
      {"conflicts", true},
      {"files", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unreadable);
    root.remove("/flash/var/pdb");
    ASSERT_TRUE(root.writeFile("/flash/var/pdb/pkg/version", "16777216 0\n"));
    ASSERT_TRUE(root.writeFile("/flash/var/pdb/pkg/files", "flash/bin/x\n"));
    root.remove(std::string("/flash/var/pdb/pkg/") + c.unreadable);
    ASSERT_TRUE(root.makeDir(std::string("/flash/var/pdb/pkg/") + c.unreadable));
    EXPECT_TRUE(root.runInside([&] {
      InstalledPackage record("pkg");
      EXPECT_NO_THROW(loadEntry(&record));
      EXPECT_EQ(c.uninstall, record.action == kActionUninstall);
      std::vector<Dependency> list;
      if (c.uninstall) {
        EXPECT_FALSE(readList(std::string("/flash/var/pdb/pkg/") + c.unreadable,
                              &list, false));
      }
    }));
  }
}

}  // namespace
