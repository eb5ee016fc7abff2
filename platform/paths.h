// Windows paths over the prefix's drives.
//
// The system works with drive paths ("C:\www\index.htm"). A drive letter maps
// to <prefix>/drives/<letter>; each component resolves without regard to
// case (an exact match first, else a case-insensitive scan of the folder).
// Native paths are accepted wherever a path is: one under a drive's folder is
// shown in drive form, one outside every drive is used as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

constexpr uint32_t kMaxPath = 260;  // buffer size; a path has at most 259 characters

// Resolves a drive path, or a native path, to the native path to use.
// Components that exist are matched without regard to case; from the first
// component that does not exist on, the rest is kept as given (so a file
// about to be created gets the name asked for). "." and ".." are folded;
// ".." never climbs above a drive's root. Forward slashes count as
// backslashes in drive paths.
// Errors: 3 for a drive letter that has no folder or an empty or relative
// path, 206 when `path` has more than 259 characters.
Status ResolvePath(const char* path, std::string* native);

// The form to show for a native path: drive form ("C:\www\a.htm") when it
// lies under a drive's folder, the native path unchanged otherwise. Copies
// at most size-1 bytes and terminates; returns the length of the full form,
// so a result >= size means it did not fit (and the caller must refuse it).
uint32_t DisplayPath(const char* native, char* out, uint32_t size);

// The drive letters (upper case, sorted) that have a folder in the prefix.
std::vector<char> DriveLetters();

// The Windows directory "C:\WINNT", the system directory
// "C:\WINNT\system32". As the original: returns the length copied (without
// terminator), or the size needed (with terminator) when `size` is too small,
// in which case nothing is copied.
uint32_t GetWindowsDirectory(char* out, uint32_t size);
uint32_t GetSystemDirectory(char* out, uint32_t size);

// An environment variable with the installation's defaults: "SystemRoot" is
// "C:\WINNT" unless the process environment sets it. Returns as
// GetWindowsDirectory; 0 with LastError 203 when the variable is unset.
uint32_t GetEnvironmentVariable(const char* name, char* out, uint32_t size);

}  // namespace platform
