// Virtual paths: the REG_SZ values of VirtualPathMap below the parameters
// key, each mapping a name ("~docs") to a directory.
//
// The table is process-wide, starts empty and changes only by
// LoadVirtualPaths. No lock: it is filled before use, or, in the server,
// loaded while requests read a copy of the last one.
#pragma once
#include <cstddef>

#include "platform/registry.h"
#include "platform/status.h"

constexpr int kMaxVirtualPaths = 128;
constexpr size_t kVirtualPathNameSize = 128;       // 127 characters
constexpr size_t kVirtualPathDirectorySize = 260;  // 259 characters

struct VirtualPath {
  char name[kVirtualPathNameSize];
  char directory[kVirtualPathDirectorySize];
};

// Paths in value enumeration order, ended by a record with an empty name.
struct VirtualPathTable {
  VirtualPath paths[kMaxVirtualPaths + 1];
  bool loaded;  // the table was read from the registry
};

extern VirtualPathTable g_virtualPathTable;
// The table the lookups below (and evaluation's) read: g_virtualPathTable, or
// the copy in the configuration snapshot the thread bound
// (config/config_snapshot.h).
const VirtualPathTable& VirtualPathsInUse();

// Reads `parametersKey`\VirtualPathMap into the table: at most 128 values,
// stopping at the first one whose name (over 127 characters) or data (over
// 260 bytes) does not fit. Data of exactly 260 bytes without a terminator is
// cut to its first 259. True when the key could be opened, even with no
// values; false, with the table left as it was, when it cannot.
bool LoadVirtualPaths(platform::RegKey parametersKey);

// Replaces `parametersKey`\VirtualPathMap with `records` (up to 128, ended by
// an empty name), each a REG_SZ value named after the record. The change is
// one registry transaction: on any failure the map stays as it was.
// 0 on success, 7 on failure.
platform::Status SaveVirtualPaths(platform::RegKey parametersKey, const VirtualPath* records);

// Index of the first record named `name` (ignoring case), or -1.
int FindVirtualPath(const char* name);

// The directory of the record named `name`, or null.
const char* VirtualPathDirectory(const char* name);

// The name of the first record, in table order, whose directory occurs in
// `objectPath`, or else in `universalName` (may be null), ignoring case; null
// when none does. An empty directory occurs in every path.
const char* FindVirtualPathForPath(const char* objectPath, const char* universalName);
