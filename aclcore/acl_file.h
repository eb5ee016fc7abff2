// ACL files: the lenient reader the server and evaluation use, and the entry
// helpers shared with the editor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "include/acl.h"

// Reads the ACL file at `path` (drive or native form). Opening is tried three
// times, 1000 ms apart. Returns a new AclFile (free it with FreeAclFile), or
// null when the file cannot be opened, memory runs out, a read error occurs
// or the file is larger than kMaxAclFileBytes. Lines are read in pieces of at most 1103 characters; the rest of a
// longer line counts as a line of its own. Lines it cannot use (no colon, no
// value, a malformed value, a header other than the four entry headers) are
// skipped without a word; "Redirect-to" keeps the last value.
AclFile* ReadAclFile(const char* path);

// What ReadAclFile makes of one line (its line end removed): nothing, the
// "Redirect-to" URL (*redirect points into `line`), or an entry (`entry`
// filled, its `next` null).
enum class LenientLine { kIgnored, kRedirect, kEntry };
LenientLine ParseLenientLine(const char* line, AclEntry* entry, const char** redirect);

// Fills method, name, host and realm of `entry` from the value text of an
// entry line (separators comma, space and tab; defaults user "*", host "*",
// realm "Default"; values cut to the field sizes). False when the value is
// malformed (a field followed by something other than a comma).
bool ParseEntryValue(const char* value, AclEntry* entry);

// Releases `file` (null is fine) with all its entries.
void FreeAclFile(AclFile* file);

struct AclFileDeleter {
  void operator()(AclFile* file) const { FreeAclFile(file); }
};
using AclFileOwner = std::unique_ptr<AclFile, AclFileDeleter>;

// The display line "%s:\t%s, %s, %s, %s" (header, method, user or group,
// host, realm), cut to `size`.
void FormatEntryLine(char* out, size_t size, const char* header, const char* method,
                     const char* user, const char* host, const char* realm);

// The duplicate test of the editor: all five texts equal, ignoring case.
bool EntriesEqual(const AclEditEntry* slot, const char* header, const char* method,
                  const char* user, const char* host, const char* realm);

// The wait between open attempts. Tests replace it so they never sleep;
// null restores the real one.
using AclRetrySleep = void (*)(uint32_t milliseconds);
void SetAclRetrySleep(AclRetrySleep sleep);

// Piece sizes of the two readers (characters per piece, without terminator).
constexpr int kLenientPieceChars = 1103;
constexpr int kStrictPieceChars = 510;

// The most either reader reads of one ACL file: 1 MiB, some ten thousand
// entries. A longer file (or an endless device) is a read error (223): the
// lenient reader gives null, the strict one reports the file unreadable.
constexpr uint64_t kMaxAclFileBytes = 1u << 20;

// True when the file at `path` is larger than kMaxAclFileBytes, so that the
// server never reads it and refuses every request it guards (404); *size (may
// be null) is then its size. False for a file within the bound and for one
// whose size cannot be had (a device is judged by the readers' bound).
bool AclFileTooLarge(const char* path, uint64_t* size = nullptr);
// What such a file means, in the configuration checks' words.
constexpr char kAclTooLargeFinding[] =
    "larger than 1 MiB, the most the server reads: it refuses every request this ACL guards (404)";
