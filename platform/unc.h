// Universal (UNC) names of paths that lie on a network share.
//
// A path on an SMB mount (file system "cifs", "smb3" or "smbfs" in the mount
// table) has the universal name of the share it comes from: with //srv/web
// mounted on /mnt/web, /mnt/web/docs/a.htm is \\srv\web\docs\a.htm. Every
// other path has none, as a local drive has none.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace platform {

// The path does not lie on a network share.
constexpr Status kNotConnected = 2250;

// The universal name of `path` (a drive path or a native path; symbolic
// links on the way are followed, so a drive folder that links to a mount
// counts as that mount). 0 with the name in `out`; 2250 when the path is not
// on a network share; 234 when the name does not fit in `size` bytes (out
// then empty); 3 or 206 when the path cannot be resolved; 87 for a null
// argument. The mount that holds the path is the one with the longest mount
// point above it, the latest of equal ones.
Status GetUniversalName(const char* path, char* out, uint32_t size);

// As GetUniversalName for a `native` path taken as it is (not resolved, no
// links followed), against `mounts`, a mount table in the layout of
// /proc/self/mounts (source, mount point, type, options, two numbers; blanks
// in names written as \040).
Status UniversalNameFromMounts(const char* native, const char* mounts, char* out, uint32_t size);

namespace unc_testing {
// GetUniversalName reads this text instead of /proc/self/mounts until
// called again with null.
void SetMountTable(const char* mounts);
}  // namespace unc_testing

}  // namespace platform
