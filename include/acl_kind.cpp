// The kinds' extensions, display names and words.
#include "include/acl_kind.h"

namespace {
const char* const kExtensions[kAclKindCount] = {".GAC", ".VAC", ".DAC", ".ACL"};
const char* const kDisplayNames[kAclKindCount] = {
    "Global Access Control", "Virtual Path Access Control", "Browse Access Control",
    "File Access Control"};
const char* const kWords[kAclKindCount] = {"Global", "Virtual Path", "Browse", "File"};
}  // namespace

const char* AclKindExtension(int kind) {
  return kind >= 0 && kind < kAclKindCount ? kExtensions[kind] : nullptr;
}

const char* AclKindDisplayName(int kind) {
  return kind >= 0 && kind < kAclKindCount ? kDisplayNames[kind] : nullptr;
}

const char* AclKindWord(int kind) { return kind >= 0 && kind < kAclKindCount ? kWords[kind] : nullptr; }
