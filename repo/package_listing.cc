#include "repo/package_listing.h"

#include "repo/repository.h"

void showPackages(const Repository&) {}
