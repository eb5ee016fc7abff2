// The four kinds of ACL and their fixed names.
#pragma once

enum AclKind {
  kAclGlobal = 0,       // ".GAC", the document root of a virtual server
  kAclVirtualPath = 1,  // ".VAC", the target of a virtual path
  kAclBrowse = 2,       // ".DAC", the directory's listing
  kAclFile = 3,         // ".ACL", one file
};
constexpr int kAclKindCount = 4;

// ".GAC", ".VAC", ".DAC", ".ACL"; null for a value outside the four.
const char* AclKindExtension(int kind);
// "Global Access Control", ... ; null for a value outside the four.
const char* AclKindDisplayName(int kind);
// "Global", "Virtual Path", "Browse", "File"; null for a value outside the four.
const char* AclKindWord(int kind);
