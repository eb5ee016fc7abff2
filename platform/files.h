// Files and directories, with DOS attributes.
//
// Every path is a drive path or a native path (platform/paths.h). Calls that
// answer with a flag set the thread's LastError on failure: 2 file not found,
// 3 path not found (a folder on the way is missing), 5 access denied,
// 80 file exists, 183 already exists, 145 directory not empty, 206 too long.
//
// DOS attributes live in the extended attribute user.DOSATTRIB in the layout
// Samba reads and writes, so a document tree shared by Samba shows clients
// the same hidden files. Where the file system has no user extended
// attributes a message says so once on standard error and the attributes
// are kept in <prefix>/dosattrib.db instead; none is dropped silently.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/status.h"

namespace platform {

constexpr uint32_t kAttrReadOnly = 0x1;
constexpr uint32_t kAttrHidden = 0x2;
constexpr uint32_t kAttrSystem = 0x4;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrNormal = 0x80;  // only when no other bit is set
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;

// The attribute word (directory bit from the file system, the rest from the
// stored DOS attributes; kAttrNormal when none is set). kInvalidAttributes
// with LastError 2 or 3 when the path does not exist.
uint32_t GetFileAttributes(const char* path);

// Stores `attributes` (the directory bit is ignored; kAttrNormal or 0 clears
// them). A read-only attribute also clears the owner's write bit of a file,
// and clearing it gives the bit back; a directory's read-only attribute is
// only stored (its mode stays, so files can still be made in it).
bool SetFileAttributes(const char* path, uint32_t attributes);

bool FileExists(const char* path);       // a file or a directory
bool IsDirectory(const char* path);

// 183 when it exists, 3 when the parent is missing.
bool CreateDirectory(const char* path);
// 145 when not empty, 2/3 when absent.
bool RemoveDirectory(const char* path);
// Removes a file (also a read-only one, as the editor clears it first
// anyway). 2/3 when absent, 5 for a directory.
bool DeleteFile(const char* path);

// Directory listing. `pattern` is a directory path followed by a backslash
// and a name pattern: "*" and "*.*" match every name; other patterns may use
// "*" and "?" and match without regard to case. "." and ".." are not listed,
// nor is a name holding a backslash, which no Windows path can name.
constexpr uint32_t kFindNameSize = 260;
struct FindData {
  char name[kFindNameSize];  // the entry's own name, as stored
  uint32_t attributes;
  uint64_t size;
};
struct FindState;
using FindHandle = FindState*;
// Null with LastError 2 (nothing matches) or 3 (no such directory).
FindHandle FindFirstFile(const char* pattern, FindData* data);
// False with LastError 18 when there are no more entries.
bool FindNextFile(FindHandle handle, FindData* data);
void FindClose(FindHandle handle);

// A text stream. Text mode writes "\n" as CR LF and reads CR LF or LF as "\n"
// (a CR not followed by LF is kept).
// Mode "r" reads; "w" writes a new content that replaces the file atomically
// when CloseText succeeds (through a temporary file and a rename, so a crash
// never leaves a half-written file); "a" appends; a "b" in the mode turns the
// line-end translation off (a "t" is accepted and changes nothing).
// "w" and "a" refuse a file with the read-only attribute (5), as the original
// does. A new file gets mode 0644 less the umask; a replaced file keeps its
// mode (and its owner where the caller may give it), but not its DOS
// attributes: the replacement is a new file, and callers that want it hidden
// or read-only set that after writing. A "w" to a symlink replaces the file
// the link points at.
struct TextFile;
TextFile* OpenText(const char* path, const char* mode);
// As fgets: reads at most size-1 bytes up to and including a "\n", always
// terminates; null at end of file or on error.
char* ReadLine(TextFile* file, char* buffer, int size);
bool WriteText(TextFile* file, const char* text);
bool PrintText(TextFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flushes, commits a "w" stream (rename over the target) and closes. False
// with LastError when anything failed; the target is then unchanged.
bool CloseText(TextFile* file);
// Closes without committing: a "w" stream leaves the target as it was.
void AbandonText(TextFile* file);

// Whole-file helpers (binary). ReplaceFile writes atomically, as a "wb"
// stream does.
bool ReadWholeFile(const char* path, std::string* content);
bool ReplaceFile(const char* path, const void* data, size_t size);

}  // namespace platform
