// Internal to platform/: where DOS attributes are kept.
//
// In the extended attribute user.DOSATTRIB, in the layout Samba reads and
// writes (an NDR blob: the attribute word as "0x%x" text, then a versioned
// info record). Where the file system has no user extended attributes, in
// <prefix>/dosattrib.db (path -> attribute word), after one message on
// standard error per process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform::dosattrib {

constexpr uint32_t kValidAttrib = 0x1;
constexpr uint32_t kValidCreateTime = 0x10;
constexpr uint32_t kValidItime = 0x40;

// What a blob says. `validFlags` as in the version 3 and 4 records; a
// text-only blob gives kValidAttrib alone.
struct Info {
  uint32_t attributes = 0;
  uint32_t validFlags = 0;
  uint64_t createTime = 0;  // NTTIME
  uint64_t itime = 0;       // NTTIME, version 4 only
};

// Reads the text-only form, version 3 and version 4 (other versions fall
// back to the text). False when the blob holds no attribute word.
bool Decode(const uint8_t* data, size_t size, Info* info);

// The version 4 blob for `info`.
std::vector<uint8_t> Encode(const Info& info);

// 100-nanosecond intervals since 1601-01-01.
uint64_t NtTimeFromUnix(int64_t seconds, uint32_t nanoseconds);

// The stored attribute word of an existing native path (0 when none is
// stored). Never fails: unreadable storage counts as none.
uint32_t Read(const std::string& native);

// Stores the attribute word for an existing native path.
Status Write(const std::string& native, uint32_t attributes);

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
