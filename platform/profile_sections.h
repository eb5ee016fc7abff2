// Listing the keys of one section of a profile (INI) file, for callers that
// must visit every key (a host reading the extensions of winfile.ini
// [AddOns]). Values are read with GetProfileString (platform/profile.h).
#pragma once
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Puts the key names of `section` into *keys in file order, as written
// (leading and trailing blanks dropped). A bare file name lives in the
// Windows directory, as in platform/profile.h; any other name is a drive or
// native path. The section and the keys match without regard to case; only
// the first section of that name counts, and a key repeated in it is listed
// once. Comment lines (";") and lines without "=" are not keys.
// Results: 0 (also for a missing section: no keys), 2 or 3 when the file
// is missing, 87 for a null or empty argument, or the error of the read
// (223 for a file over kMaxProfileFileBytes, platform/profile.h).
Status GetProfileSectionKeys(const char* file, const char* section,
                             std::vector<std::string>* keys);

}  // namespace platform
