// Copying and moving files, as an installer does them.
#pragma once
#include <cstdint>

#include "platform/status.h"

namespace platform {

// Copies `from` to `to` (drive or native paths) through the atomic replace
// of every write, so `to` is either as it was or a whole copy. The copy
// gets `from`'s permission bits (a program stays runnable); DOS attributes
// are not copied. With failIfExists an existing `to` is refused (80).
// False with LastError: 2/3 source missing, 5 a read-only or directory
// target, 112 disk full.
bool CopyFile(const char* from, const char* to, bool failIfExists);

// Renames `from` to `to` on one file system; with replaceExisting a file
// at `to` is replaced, else refused (183). False with LastError.
bool MoveFile(const char* from, const char* to, bool replaceExisting);

// Creates the directory `path` (drive or native, with or without its
// trailing separator) and the folders on its way; true when it exists
// already. False with LastError.
bool CreateDirectoryPath(const char* path);

// Whether two paths (drive or native) name one existing file or folder as
// the file system tells it (one device, one file number): another
// spelling, another case, or two drives that are links to one folder.
// False when either cannot be found.
bool SameFile(const char* a, const char* b);

// The size of a file in bytes; false with LastError when it cannot be read.
bool GetFileSize(const char* path, uint64_t* size);

}  // namespace platform
