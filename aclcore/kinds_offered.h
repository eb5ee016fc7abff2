// Which directory ACL kinds a directory may carry: what the ACL type dialog
// offers when a directory ACL is created, and what aclset allows.
#pragma once
#include "include/acl_kind.h"
#include "platform/status.h"

// offered[kAclBrowse] always; offered[kAclVirtualPath] for the remote
// management directory (the system directory's "RSM") or the target of a
// VirtualPathMap entry; offered[kAclGlobal] for the document root of a
// virtual server. Registry directories may use forward slashes and one final
// backslash; names compare without regard to case, with `directory` or with
// `universal` (its network name; may be null). offered[kAclFile] is false.
// Gives 0, or the error that kept VirtualServerMap from being opened (Global
// is then not offered); a VirtualPathMap or an entry that cannot be read is
// passed over without a word.
platform::Status DirectoryKindsOffered(const char* directory, const char* universal,
                                       bool offered[kAclKindCount]);
