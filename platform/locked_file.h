// An output file that other processes may write but not read while it is
// open: the stand-in for a share mode that denies reading.
//
// Linux has no such share mode, so the file carries an exclusive advisory
// lock (flock) for as long as it is open, and the readers of this system
// read through ReadSharedFile, which takes a shared lock and so is refused
// while the writer holds its own. Writers need no lock and are never kept
// out. Programs that read without asking for a lock are not stopped.
//
// Paths are drive paths or native paths (platform/paths.h); a relative
// native path is taken from the working directory.
#pragma once
#include <cstddef>
#include <string>

#include "platform/status.h"

namespace platform {

struct LockedFile;

// Opens `path` for reading and writing, creating it (read and write
// permission, less the umask) when missing, and takes the exclusive lock;
// only then empties it, so a file that someone else holds is never touched.
// `text`: every "\n" written goes out as CR LF.
// Null with LastError on failure: 32 when a reader or another locked writer
// holds the file, 2/3 for a missing folder, 5 access denied (a directory,
// too), 206 a path over 259 characters.
LockedFile* OpenLockedFile(const char* path, bool text);

// Writes `size` bytes (translated in text mode). False with LastError
// (112 disk full, 5 other failures) when not everything was written; the
// failure is remembered for CloseLockedFile.
bool WriteLockedFile(LockedFile* file, const char* data, size_t size);

// Releases the lock and closes. False with LastError when the close or any
// earlier write failed. Null is refused with 6.
bool CloseLockedFile(LockedFile* file);

// Reads the whole file under a shared lock. False with LastError 32 while a
// LockedFile holds it, 2/3 when it does not exist.
bool ReadSharedFile(const char* path, std::string* content);

}  // namespace platform
