// Reading installed package records out of the images kept in the
// repository: the whole package file stored as "image" in an entry's
// directory, or under the entry's name in "/rw/pckg/.images/". An image
// yields one record, or the records of a bundle's members followed by the
// bundle's. These records come first; the repository loader then completes
// them from their directories.
#ifndef PACKAGE_IMAGE_RECORDS_H_
#define PACKAGE_IMAGE_RECORDS_H_

#include <string>

class Repository;

// Reads the image of every "/flash/var/pdb/" entry (from directory when
// fromImageDirectory is set) and appends the records it yields. False, with
// *openError set to the error number, only when "/flash/var/pdb/" cannot be
// opened. An image that is there but cannot be read, and a failed read of
// the directory, are reported and recorded in the repository.
bool scanImages(Repository& repository, const std::string& directory,
                bool fromImageDirectory, int* openError);

#endif  // PACKAGE_IMAGE_RECORDS_H_
