// "installer --show": the table of installed packages on standard output.
#ifndef REPO_PACKAGE_LISTING_H_
#define REPO_PACKAGE_LISTING_H_

class Repository;

void showPackages(const Repository& repository);

#endif  // REPO_PACKAGE_LISTING_H_
