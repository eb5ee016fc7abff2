// The text file of aclset --save and --restore: every ACL of a tree, one
// record per ACL file, line based so that two saves diff well.
//
//   # comment lines and blank lines are ignored
//   vantoria-acl-save 1                    the version line, first of all
//   acl browse C:\www                      a record: kind and object path
//   <TAB>Allow-user:<TAB>GET, *, *, Default   its lines, in display form
//   acl file C:\www\index.htm
//   <TAB>Allow-group:<TAB>POST, staff, *, Default
//
// Kinds: global, virtual-path, browse (a directory's), file (a file's). A
// record without lines is an empty ACL, which denies every access. Lines
// end with LF (CR LF is read too). A reader of version 1 refuses a file of
// a later version.
#pragma once
#include <string>
#include <vector>

namespace acltool {

constexpr int kArchiveVersion = 1;
constexpr char kArchiveMagic[] = "vantoria-acl-save";

struct SavedAcl {
  int kind = 0;  // AclKind
  std::string object;
  std::vector<std::string> lines;
  int lineNumber = 0;  // of its "acl" line, when read from a file
};

// "global", "virtual-path", "browse", "file"; null outside the four.
const char* KindWord(int kind);
// The AclKind of a word above; -1 for anything else.
int KindOfWord(const std::string& word);

// The whole file for these records, in their order.
std::string FormatArchive(const std::vector<SavedAcl>& acls);

// Reads a whole file's text; false with the reason ("NAME:LINE: ...").
bool ParseArchive(const std::string& text, const std::string& name, std::vector<SavedAcl>* acls,
                  std::string* error);

// Orders records as a tree reads: by object path, a folder before what is
// in it, then by kind.
void SortArchive(std::vector<SavedAcl>* acls);

}  // namespace acltool
