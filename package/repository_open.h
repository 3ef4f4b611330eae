// Opening the repository at the start of a run: the records read from the
// images come first, then the repository loader completes them and adds the
// entries kept as meta files. It lives above the loader because reading an
// image takes the package reader.
#ifndef PACKAGE_REPOSITORY_OPEN_H_
#define PACKAGE_REPOSITORY_OPEN_H_

#include <string>

class Repository;

// Stores the quiet flag and the device architecture in the repository and
// loads every installed package from flash. Files that are there but cannot
// be read are reported and recorded in repository.unreadablePaths.
void openRepository(Repository& repository, bool quiet,
                    const std::string& architecture);

#endif  // PACKAGE_REPOSITORY_OPEN_H_
