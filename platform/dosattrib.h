// Internal to platform/: where DOS attributes are kept.
//
// In the extended attribute user.DOSATTRIB, in the layout Samba reads and
// writes (an NDR blob: the attribute word as "0x%x" text, then a versioned
// info record). Where the file system has no user extended attributes, in
// <prefix>/dosattrib.db (path -> attribute word), after one message on
// standard error per process.
#pragma once
#include <cstddef>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform::dosattrib {

constexpr uint32_t kValidAttrib = 0x1;
constexpr uint32_t kValidCreateTime = 0x10;
constexpr uint32_t kValidItime = 0x40;

// The versions of the blob: 0 is the text alone (written before Samba 3.5),
// 3 by Samba 3.5 to 4.10, 4 by the releases up to 4.16, 5 by Samba 4.17 (the
// Samba of Debian 12), which is also what a file without a blob gets.
constexpr uint16_t kTextOnly = 0;
constexpr uint16_t kVersion3 = 3;
constexpr uint16_t kVersion4 = 4;
constexpr uint16_t kVersion5 = 5;
// A record follows the text, but not one of the versions above (or cut
// short): only the text is read.
constexpr uint16_t kUnknownVersion = 0xFFFF;

// What a blob says, every field of every version, so that a change of the
// attribute word writes the other fields back as they were. `validFlags` as
// in the records; a text-only blob gives kValidAttrib alone.
struct Info {
  uint16_t version = kVersion5;
  uint32_t attributes = 0;
  uint32_t validFlags = 0;
  uint64_t createTime = 0;  // NTTIME
  uint64_t itime = 0;       // NTTIME, version 4 only
  // Version 3 only.
  uint32_t eaSize = 0;
  uint64_t size = 0;
  uint64_t allocationSize = 0;
  uint64_t changeTime = 0;  // NTTIME
};

// Reads the text-only form and versions 3, 4 and 5 (a record of another
// version, or one cut short, falls back to the text, with `version`
// kUnknownVersion).
// False when the blob holds no attribute word.
bool Decode(const uint8_t* data, size_t size, Info* info);

// The blob of `info` in its `version` (0, 3, 4 or 5; any other gives 5).
// Versions 0, 3 and 4 carry the attribute word as "0x%x" text too; version
// 5 has an empty text, as Samba writes it.
std::vector<uint8_t> Encode(const Info& info);

// 100-nanosecond intervals since 1601-01-01.
uint64_t NtTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

// The stored attribute word of an existing native path (0 when none is
// stored). Never fails: unreadable storage counts as none.
uint32_t Read(const std::string& native);

// The stored attribute word of the file open as `fd` (named `native`, whose
// fstat() is `st`), as Read gives it. A word kept in the extended attribute
// is remembered by the file's device, inode and change time, and given again
// without a system call while all three agree: a change of the attribute
// moves the change time. Only files whose change time was older than the
// timestamps' grain when read are remembered, so that a change within the
// same tick cannot hide behind an unchanged time.
uint32_t ReadOpen(int fd, const std::string& native, const struct stat& st);

// Stores the attribute word for an existing native path. A blob the file
// already has keeps its version and its other fields; a file without one
// (or with a version this code does not know) gets version 5 with its
// birth time as the create time.
Status Write(const std::string& native, uint32_t attributes);

// Write, for a file this process has just created and not yet shown to
// anyone, so it has no blob to keep: nothing is read first. *inXattr tells
// whether the word went into the extended attribute (which moves with the
// file through a rename) rather than the database.
Status WriteNew(const std::string& native, uint32_t attributes, bool* inXattr);

// For a file just created and not yet named (or named only where no reader
// looks): the attribute word in its extended attribute, through its
// descriptor. kNotSupported where user extended attributes are off or not
// kept (nothing is stored then; the database needs a name).
Status WriteNewFd(int fd, uint32_t attributes);
// Takes the extended attribute off again (a file whose content is to carry
// no attributes after all).
void RemoveFd(int fd);

// Drops what the database keeps for a path that was removed, so a new file
// of that name does not inherit it.
void Forget(const std::string& native);

// Closes the database connection (the prefix changed).
void ResetConnection();

// For tests: behave as on a file system without user extended attributes
// (VANTORIA_NO_XATTR=1 turns them off for a whole process), and show the message
// again at the next fallback.
void SetNoXattrForTesting(bool on);

}  // namespace platform::dosattrib
