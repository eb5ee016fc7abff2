// Directory listings for tree walks.
//
// One read of a directory gives every entry's name and whether it is a
// directory, from the listing itself where the file system says so, with no
// query per entry; the DOS attributes are read for directories (a walk must
// pass over hidden ones) and for files only when asked. A subdirectory is
// opened from its parent by name, so a deep walk does not resolve its whole
// path again at every level. FindFirstFile (platform/files.h) stays the
// listing for everything else.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// The directory to open is one of those it was reached through (a link
// back up the tree).
constexpr Status kNameLoop = 1921;

struct ScanEntry {
  std::string name;  // as stored
  bool directory = false;
  bool link = false;  // a symbolic link (`directory` tells what it points at)
  // DOS attributes (platform/files.h) for a directory, and for a file when
  // the listing was asked for them; otherwise 0.
  uint32_t attributes = 0;
};

struct ScanDirectory;

// Opens a directory by path (drive or native). Null with LastError 2/3 when
// it does not exist, 267 when it is not a directory, 5 when it may not be read.
ScanDirectory* OpenScanDirectory(const char* path);
// Opens the subdirectory `name` of an open directory; `parent` must stay
// open while the child is. Null with LastError as above, or kNameLoop when
// the name leads back to `parent` or a directory above it.
ScanDirectory* OpenScanSubdirectory(ScanDirectory* parent, const char* name);
void CloseScanDirectory(ScanDirectory* directory);

// The device and inode of an open directory: two paths that reach the same
// directory give the same pair.
void ScanDirectoryIdentity(const ScanDirectory* directory, uint64_t* device, uint64_t* inode);

// The entries FindFirstFile would list (not "." and "..", no name with a
// backslash, no temporary of a replacement), in its order (upper-cased byte
// order). Links count as what they point at; a dangling
// link is left out, as FindFirstFile leaves it out. False with LastError
// when the directory cannot be read. `temporaries` (may be null) is set to
// whether the listing left out any replacement temporary.
bool ReadScanDirectory(ScanDirectory* directory, bool fileAttributes,
                       std::vector<ScanEntry>* entries, bool* temporaries = nullptr);

}  // namespace platform
