// Finishing or abandoning an installation that a "--safe" upgrade prepared
// and saved as a MANIFEST file ("installer --commit" / "--cancel"). Both work
// on the current root: they run before any root change.
#ifndef MAIN_SAVED_MANIFEST_H_
#define MAIN_SAVED_MANIFEST_H_

#include <string>

// Commits every entry of the file with the copy spinner, framed by
// "finishing install... " and the erasing of the spinner's last character;
// the commit's failed calls are printed on standard error. A missing file
// commits nothing. The file stays.
void commitSavedManifest(const std::string& manifestPath);

// Deletes the staged temporary files the file's moves would have put in
// place, then the file itself. Prints nothing.
void cancelSavedManifest(const std::string& manifestPath);

#endif  // MAIN_SAVED_MANIFEST_H_
