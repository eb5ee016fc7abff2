// The text file of aclset --save and --restore: every ACL and NOBROWSE mark
// of a tree, one record per ACL file or mark, line based so that two saves
// diff well.
//
//   # comment lines and blank lines are ignored
//   vantoria-acl-save 2                    the version line, first of all
//   acl browse C:\www                      a record: kind and object path
//   <TAB>Allow-user:<TAB>GET, *, *, Default   its lines, in display form
//   nobrowse C:\www                        a record: the directory's mark
//   acl file C:\www\index.htm
//   <TAB>Allow-group:<TAB>POST, staff, *, Default
//   end 3                                  the count of records, last
//
// Kinds: global, virtual-path, browse (a directory's), file (a file's). A
// record without lines is an empty ACL, which denies every access. Lines
// end with LF (CR LF is read too). A file of version 2 without its end line
// (cut short), with another count, or with anything after it is refused.
// Version 1 (no marks, no end line) is still read; a later version is
// refused.
#pragma once
#include <string>
#include <vector>

namespace acltool {

constexpr int kArchiveVersion = 2;
constexpr char kArchiveMagic[] = "vantoria-acl-save";

// What a record of kind kNoBrowseRecord holds: the directory's mark.
constexpr int kNoBrowseRecord = 4;

struct SavedAcl {
  int kind = 0;  // AclKind, or kNoBrowseRecord
  std::string object;
  std::vector<std::string> lines;
  int lineNumber = 0;  // of its record line, when read from a file
};

// "global", "virtual-path", "browse", "file"; null outside the four.
const char* KindWord(int kind);
// The AclKind of a word above; -1 for anything else.
int KindOfWord(const std::string& word);

// The whole file for these records, in their order.
std::string FormatArchive(const std::vector<SavedAcl>& acls);

// Reads a whole file's text; false with the reason ("NAME:LINE: ...").
// `version` (may be null) gets the file's version.
bool ParseArchive(const std::string& text, const std::string& name, std::vector<SavedAcl>* acls,
                  std::string* error, int* version = nullptr);

// Orders records as a tree reads: by object path, a folder before what is
// in it, then by kind (a mark after its directory's ACLs).
void SortArchive(std::vector<SavedAcl>* acls);

}  // namespace acltool
