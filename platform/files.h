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
#include <vector>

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
// nor is a name holding a backslash, which no Windows path can name, nor a
// temporary of a "w" stream (IsReplacementTemporary).
constexpr uint32_t kFindNameSize = 260;
struct FindData {
  char name[kFindNameSize];  // the entry's own name, as stored
  uint32_t attributes;
  uint64_t size;
  int64_t writeTime;  // last modification, seconds since 1970-01-01 UTC
};
struct FindState;
using FindHandle = FindState*;
// Null with LastError 2 (nothing matches) or 3 (no such directory).
FindHandle FindFirstFile(const char* pattern, FindData* data);
// False with LastError 18 when there are no more entries.
bool FindNextFile(FindHandle handle, FindData* data);
void FindClose(FindHandle handle);

// A folder's entries as FindFirstFile lists them for "*", in its order, a
// batch at a time, for a folder too large to hold at once: each batch is
// one more reading of the folder that keeps only the `batch` first names
// after the last one given, so memory holds one batch's names whatever the
// folder holds. A name created or removed meanwhile shows or not as it
// would in a listing begun later; none shows twice.
struct FindBatches;
// Null with LastError 3 (no such directory) or 5.
FindBatches* OpenFindBatches(const char* directory);
// The next at most `batch` names, in order. False when none was left
// (LastError 18) or the folder cannot be read again.
bool NextFindBatch(FindBatches* batches, size_t batch, std::vector<std::string>* names);
// The entry of a name of the batch as FindFirstFile gives it (attributes,
// size, time); false when it is gone meanwhile, or is a dangling link.
bool FindBatchEntry(FindBatches* batches, const std::string& name, FindData* data);
void CloseFindBatches(FindBatches* batches);

// A text stream. Text mode writes "\n" as CR LF and reads CR LF or LF as "\n"
// (a CR not followed by LF is kept).
// Mode "r" reads; "w" writes a new content; "a" appends; a "b" in the mode
// turns the line-end translation off (a "t" is accepted and changes nothing).
// "w" and "a" refuse a file with the read-only attribute (5), as the original
// does, and a directory (5).
//
// The one way this system replaces a file ("w", and ReplaceFile below; no
// other code names a temporary file). Its contract:
//  - A regular file, or a name that does not exist yet, is written to a new
//    temporary file in the same folder, created with O_EXCL under a random
//    name (never one another user could guess or plant), synced, and renamed
//    over the target by CloseText. A name that does not exist yet, where the
//    file system can make a file without a name, is written to such a file
//    instead, synced, given its attributes and then linked in under the
//    name by CloseText (one folder entry, and nothing anyone can see before
//    it is complete); should the name have been taken meanwhile, the file
//    is named as a temporary and renamed over it. A crash or a failed write
//    leaves the target as it was; AbandonText and a failing CloseText
//    remove the temporary file.
//  - A replaced file keeps its mode (and its owner where the caller may give
//    it), but not its DOS attributes: the replacement is a new file, and
//    callers that want it hidden or read-only set that after writing. A new
//    file gets 0644 less the umask, or 0600 with kWriteOwnerOnly.
//  - A symlink is followed and the file it points at is replaced; the link
//    stays a link. A link whose target does not exist yet creates it there.
//  - A target that exists and is not a regular file (a device, a FIFO) is
//    not replaced but written in place: opened for writing (a FIFO waits for
//    its reader) without a temporary file, and nothing is renamed.
// Failures set LastError: 5 access denied, 112 disk full, 2/3 missing.
struct TextFile;
TextFile* OpenText(const char* path, const char* mode);

// For content that holds secrets (password hashes): a new file is created
// 0600 whatever the umask, and a replaced file loses its group and other
// permissions. Only "w" and "a" streams and ReplaceFile look at it (an "a"
// stream's file is created 0600, or loses those permissions when it has them).
constexpr uint32_t kWriteOwnerOnly = 0x1;
// For a file written once in a while (a profile, a state file): a "w"
// stream first removes the temporaries that writers killed half-way left
// for the same target (RemoveStaleReplacements; a look through the folder,
// too slow for many files written into one folder).
constexpr uint32_t kWriteRemoveStale = 0x2;
TextFile* OpenText(const char* path, const char* mode, uint32_t flags);
// Every reader of a file has an upper bound, so that an endless source
// (/dev/zero, a FIFO) or a huge file stops with an error instead of eating
// memory or time. An "r" stream reads at most kDefaultReadLimit bytes unless
// SetReadLimit says otherwise; past the bound ReadLine returns null with
// LastError 223, and CloseText returns false with 223.
constexpr uint64_t kDefaultReadLimit = 64ull << 20;
void SetReadLimit(TextFile* file, uint64_t bytes);

// As fgets: reads at most size-1 bytes up to and including a "\n", always
// terminates; null at end of file or on error (then LastError is set, and
// CloseText reports it). In text mode a CR LF arrives as "\n". With `length`,
// it also gives the number of bytes stored before the terminator (0 when it
// returns null), which is strlen of the result unless the file holds NUL
// bytes: they are stored as read.
char* ReadLine(TextFile* file, char* buffer, int size);
char* ReadLine(TextFile* file, char* buffer, int size, size_t* length);
bool WriteText(TextFile* file, const char* text);
bool PrintText(TextFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Flushes, commits a "w" stream (rename over the target) and closes. False
// with LastError when anything failed; the target is then unchanged.
bool CloseText(TextFile* file);
// Closes without committing: a "w" stream leaves the target as it was.
void AbandonText(TextFile* file);

// Options of a "w" stream, given before CloseText:
// The DOS attributes (hidden, say) the new content carries. They are stored
// on the temporary before the rename, so the content is never seen without
// them; when they cannot be stored nothing is committed and CloseText fails.
// A target written in place (not a regular file) keeps its own.
void SetReplacementAttributes(TextFile* file, uint32_t attributes);
// CloseText skips the per-file sync. For many files written in a row: the
// caller makes them durable at once with SyncFileSystem. A crash before that
// may lose the new content (the old one or the new one is there, never a
// mix, on file systems that order a rename after the data it names).
void DeferReplacementSync(TextFile* file);

// Flushes everything written to the file system that holds `path` to disk.
bool SyncFileSystem(const char* path);

// The temporaries of "w" streams are hidden from every reader: FindFirstFile
// never lists them, and walkers that read folders themselves skip a name
// for which this is true. They also carry the hidden attribute from their
// creation (where extended attributes are kept), and are locked from before
// anyone can see them until their writer is done: where the file system can
// create a file without a name, it is created so, locked, marked and only
// then named; elsewhere its writer locks it after creating it and makes it
// again should a sweep have taken it meanwhile.
bool IsReplacementTemporary(const char* name);
// Removes the temporaries that processes which died left in `directory`
// while replacing a file whose name matches `targetPattern` ("*" and "?",
// without regard to case; "|" separates alternatives), and the empty
// temporary folders of CreateDirectoryWithAttributes. Only one whose lock
// it can take is abandoned; one still being written is left alone. Returns
// how many were removed.
int RemoveStaleReplacements(const char* directory, const char* targetPattern);
// The same for the targets for which `isTarget` holds.
int RemoveStaleReplacements(const char* directory, bool (*isTarget)(const char* name));

// The writers of one file. A writer that reads a file's old content and
// writes a new one made from it (a read, then a "w" stream) holds the file's
// replace lock from before the read until after CloseText, so that no other
// writer's change falls between the two and is lost. Every writer of such a
// file takes it, also one that only replaces or removes the file; readers
// need none, as each replacement is atomic.
//
// The lock is the folder's: one per folder that holds `path` (as it is
// named, a link not followed), covering every file in it. A lock on the file
// itself would not hold: a replacement renames a new file over the old one,
// so a writer waiting on the old inode would get its lock once the name
// already belongs to the new inode, which the next writer locks at the same
// time. A folder keeps its inode while it holds files (nothing can be renamed
// over a folder that is not empty). The lock is an flock on the folder: it
// holds between threads (each lock opens the folder anew) and processes,
// whatever path or link the folder is reached by, and goes with its holder's
// death, so a crash leaves none behind.
//
// Locks taken for the same `owner` (any token: one per save, say) share the
// folder's lock, counted, so an owner that hands files of one folder to other
// threads takes it again for each file without waiting for itself. Different
// owners exclude each other, in one process too; null is an owner of its own
// for every call. Waits for as long as another holds the folder.
// Null with LastError 2/3 when the folder does not exist, 5 when it may not be
// opened. Where the file system keeps no locks (some network file systems) a
// message says so once on standard error, and the lock excludes nothing.
struct ReplaceLock;
ReplaceLock* LockForReplace(const char* path, const void* owner = nullptr);
// Gives one lock back; the folder's lock goes with the owner's last one. On
// any thread. Null is ignored.
void UnlockForReplace(ReplaceLock* lock);

// A folder that carries `attributes` (hidden, say) from the moment it can be
// seen: it is made under a temporary's name, given them, and renamed into
// place (never over another folder), so a crash leaves it either absent or
// with its attributes, and the temporary left is swept as a stale
// replacement is. Where the file system cannot rename without replacing, it
// is made in place and given them at once. False with 183 when the name
// exists, 3 when the parent is missing.
bool CreateDirectoryWithAttributes(const char* path, uint32_t attributes);

// Whole-file helpers (binary). ReplaceFile writes atomically, as a "wb"
// stream does (the contract above), with the flags of OpenText.
// ReadWholeFile reads at most `limit` bytes: a longer file (or an endless
// device) fails with 223 and leaves *content alone.
bool ReadWholeFile(const char* path, std::string* content, uint64_t limit = kDefaultReadLimit);
bool ReplaceFile(const char* path, const void* data, size_t size, uint32_t flags = 0);

}  // namespace platform
