// The names a folder holds, for looking a name up without regard to case
// (internal to platform/). Resolving a path that names a missing file scans
// its folder; a server resolves such paths (an ACL file that is not there)
// on every request, so the names of a folder are kept while the folder is
// unchanged.
#pragma once
#include <string>

namespace platform {

// The name in `folder` that equals `name` without regard to case; when
// several do, the first in byte order, so the answer never depends on the
// order the folder lists them in. False when none does or the folder
// cannot be read.
bool FolderNameWithoutCase(const std::string& folder, const std::string& name, std::string* found);

}  // namespace platform
