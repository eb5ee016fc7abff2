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
// A final separator says the path names a directory: one that names a file
// (or a link to one) is refused with 267, as the file system refuses it, so
// that a file is never taken for a directory; every call that takes a path
// (attributes, opens, listings) inherits that.
// Errors: 3 for a drive letter that has no folder or an empty or relative
// path, 206 when `path` has more than 259 characters, 267 as above.
Status ResolvePath(const char* path, std::string* native);

// Has the folder indexes that resolution keeps follow the kernel's change
// notices (inotify) from now on, for programs that look many names up: a
// folder is watched with every folder on its way, from before it is read,
// so that a name created in it joins its index (a bulk writer's own new
// files never make it read the folder again) and anything else that
// changes it, or a folder renamed or replaced above it, makes it read
// again. kByThread (a server): a thread reads the notices, so a name known
// missing costs no system call; a change counts once that thread has read
// its notice, microseconds after it was made. kByEachLookUp (a tool): each
// look-up reads what notices are waiting first (one system call), so it
// knows every change made before it. Folders reached through a link, on
// network file systems, or past the kernel's watch limit are checked by
// their times as before; a mount made over a watched folder is not
// noticed. False when notices cannot be had (nothing changes then), or are
// already read the other way.
enum class FolderNotices { kByThread, kByEachLookUp };
bool WatchFolderChanges(FolderNotices how = FolderNotices::kByThread);

// Whether the drive path `path` exists, when a watched folder's index can
// tell without a system call (the folder of its last component, or one
// above it that lacks the next component): true with *exists set. A last
// folder that is there but not indexed yet is read and watched once (when
// the cache has room and it can be kept), so that the next ask is told at
// once. False when
// only a look at the disk can tell (no watched index, a notice not yet
// read, a link or a network file system on the way).
bool KnownPresence(const char* path, bool* exists);

// The one form of a path that a user or a caller hands in, before anything
// is decided by it (an ACL looked up, a selection made). Every entry point
// that takes an object path goes through here, so that two spellings of one
// path never mean two things. Purely lexical apart from finding the drives
// and reading the working directory: the file system is not asked whether
// components exist, and their case is kept as given.
// - A drive path ("C:\www\a.htm", "c:/www//a.htm"): '/' and '\' both
//   separate; runs of separators count as one; "." is dropped and ".."
//   removes the component before it, never climbing above the root.
//   Separators become '\', and a final separator is kept (it marks a
//   directory where callers care); the root is "C:\". Names and the letter
//   keep their case (the drive of a native path is upper case).
// - An absolute native path under a drive's folder: the same, in drive
//   form. A component holding a backslash (legal in a Linux name) cannot be
//   a Windows name: 123.
// - An absolute native path outside every drive: its lexical normal form,
//   native ('/' separators); callers that need a drive path test the form.
// - A relative native path ("my.acl", "./www/a.htm", "../b"): taken from
//   the working directory, then as an absolute native path.
// Errors (out empty): 3 for an empty path, a drive-relative one ("C:x") or
// a relative native one when the working directory cannot be read; 206 when
// the result does not fit `size` bytes or has more than 259 characters;
// 123 as above.
Status NormalizePath(const char* path, char* out, uint32_t size);

// True for a path in drive form: a letter and a colon.
bool IsDrivePath(const char* path);

// The form to show for a native path: drive form ("C:\www\a.htm") when it
// lies under a drive's folder and every component can be a Windows name,
// the native path unchanged otherwise. Copies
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
