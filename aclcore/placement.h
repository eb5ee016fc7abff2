// Where the ACL files of an object lie, and how they are marked.
//
// For a directory D: D\$QUIRN$.GAC (Global), D\$QUIRN$.VAC (Virtual Path),
// D\$QUIRN$.DAC (Browse). For a file P\N: P\$QUIRN$.ACL\N. A directory whose
// listing must not be sent holds the empty hidden mark D\NOBROWSE.
#pragma once
#include <cstddef>
#include <string_view>

#include "include/acl.h"
#include "include/acl_kind.h"
#include "platform/files.h"
#include "platform/status.h"

// The stem every ACL name begins with, and the directory mark's name. The
// names themselves come from AclFileName; the test for them is
// IsAclArtifactPath.
constexpr char kAclStem[] = "$QUIRN$";
constexpr char kNoBrowseMark[] = "NOBROWSE";

// The editor's message when AclFilePath fails (object path).
constexpr char kMsgCannotBuildAclName[] = "Cannot build ACL filename for %s";

// The ACL file of `kind` for `object` (a directory for the three directory
// kinds, a file for kAclFile) into `out` (of `size` bytes, at most
// kAclPathSize). A backslash goes between directory and name only when the
// directory does not end with one. Fails (out empty) for an empty object, a
// File ACL of a path without a backslash or ending in one, a kind outside the
// four, and a result that does not fit: a cut path would name another file.
bool AclFilePath(AclKind kind, const char* object, char* out, size_t size = kAclPathSize);

// The name a directory holds for `kind`: its ACL file "$QUIRN$.GAC",
// "$QUIRN$.VAC" or "$QUIRN$.DAC", and for kAclFile the folder "$QUIRN$.ACL"
// the File ACLs of its files lie in. Null for a value outside the four.
const char* AclFileName(int kind);

// The folder that holds the ACL file of `kind` for `object` into `out`: the
// directory itself for the three directory kinds, P\$QUIRN$.ACL for a file
// P\N. Fails (out empty) as AclFilePath does.
bool AclFolderPath(AclKind kind, const char* object, char* out, size_t size = kAclPathSize);

// AclFilePath of `object` in its normal form (platform::NormalizePath), so
// that "C:/www/a.htm" and "C:\www\.\a.htm" name the ACL file of
// C:\www\a.htm. Fails (out empty) when either step fails; a caller deciding
// access then refuses, since an ACL it cannot name may still exist.
bool NormalAclFilePath(AclKind kind, const char* object, char* out, size_t size = kAclPathSize);

// The one test of what is ACL machinery: true when `path` (a path or one
// name) contains "$QUIRN$." in any case, as the file system resolves names:
// an ACL file, an ACL directory or something inside one. False for null.
bool IsAclArtifactPath(std::string_view path);
inline bool IsAclArtifactPath(const char* path) { return path && IsAclArtifactPath(std::string_view(path)); }

// True when `name` (one component) is the directory mark's, in any case.
bool IsNoBrowseMarkName(std::string_view name);

// D\NOBROWSE into `out`; false (out empty) when it does not fit.
bool NoBrowseMarkPath(const char* directory, char* out, size_t size = kAclPathSize);

// ACL files, "$QUIRN$.ACL" directories and the NOBROWSE mark are hidden; the
// editor makes an ACL file normal before rewriting or deleting it. Both give
// 0 or the platform's error.
platform::Status MarkAclHidden(const char* path);
platform::Status MarkAclNormal(const char* path);

// The one removal of an ACL file: made normal (MarkAclNormal), so that a
// hidden or read-only one goes too, then deleted. The caller holds its lock
// (LockAclFile) across. kAbsent when there was none (the file or its folder
// missing); on kNotNormal or kNotDeleted, *error (may be null) has the
// platform's error, which is also the last error.
enum class AclRemoval { kRemoved, kAbsent, kNotNormal, kNotDeleted };
AclRemoval RemoveAclFile(const char* aclPath, platform::Status* error = nullptr);

// The replace lock (platform/files.h) that every writer of an ACL file
// holds from reading its old lines to replacing or removing it: the lock of
// the object's directory, which holds a directory's own ACL files and the
// "$QUIRN$.ACL" folder of its files' ones, and exists whenever the object
// does. `aclPath` is the ACL file of `kind` (AclFilePath). Null with the
// platform's LastError.
platform::ReplaceLock* LockAclFile(AclKind kind, const char* aclPath, const void* owner = nullptr);

// Which of the three directory ACL files exist, tested in the order Global,
// Virtual Path, Browse; present[kAclFile] is always false. Gives 0, or the
// first error other than absence, which stops the test (the kinds not yet
// tested stay false).
platform::Status DirectoryAclKindsPresent(const char* directory, bool present[kAclKindCount]);
