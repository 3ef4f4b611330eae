// Found by failing the read system call under the upgrade: the loader read
// the words of list files and the lines of "files" straight from the file
// buffer, which throws when read(2) fails, so a flash read error while the
// repository loaded ended the installer. Later found by the same sweep: the
// read error then counted as a damaged list, and the package was removed.
// A meta file that is a directory fails the same way (open succeeds, read
// does not) and stands in for it.
#include <string>

#include <gtest/gtest.h>

#include "repo/package.h"
#include "repo/repository.h"
#include "repo/repository_loader.h"
#include "support/device_root.h"

namespace {

TEST(RepositoryLoaderRegressionTest, UnreadableMetaFilesDoNotEndTheRun) {
  std::string why;
  if (!DeviceRoot::enterPrivateMountNamespace(&why)) GTEST_SKIP() << why;
  DeviceRoot root;
  ASSERT_TRUE(root.ok()) << root.error();
  const struct {
    const char* unreadable;  // made a directory
    bool list;               // read by readList
  } cases[] = {
      {"deps", true},
      {"provides", true},
      {"conflicts", true},
      {"files", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreadable);
    const std::string path = std::string("/flash/var/pdb/pkg/") + c.unreadable;
    root.remove("/flash/var/pdb");
    ASSERT_TRUE(root.writeFile("/flash/var/pdb/pkg/version", "16777216 0\n"));
    ASSERT_TRUE(root.writeFile("/flash/var/pdb/pkg/files", "flash/bin/x\n"));
    root.remove(path);
    ASSERT_TRUE(root.makeDir(path));
    EXPECT_TRUE(root.runInside([&] {
      Repository repository;
      repository.console.quiet = true;
      InstalledPackage record("pkg");
      EXPECT_NO_THROW(loadEntry(repository, &record));
      EXPECT_NE(kActionUninstall, record.action);
      EXPECT_EQ(std::vector<std::string>{path}, repository.unreadablePaths);
      if (c.list) {
        std::vector<Dependency> list;
        EXPECT_EQ(ListRead::kUnreadable,
                  readList(repository, path, &list, false));
      }
    }));
  }
}

}  // namespace
