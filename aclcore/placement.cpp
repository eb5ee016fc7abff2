#include "aclcore/placement.h"

#include <cstring>

#include "include/bounded.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

bool Fail(char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  return false;
}

// Builds `directory` + backslash (when missing) + `name` into out.
bool JoinInto(char* out, size_t size, const char* directory, size_t directoryLength,
              const char* name) {
  if (size == 0 || size > kAclPathSize) return Fail(out, size);
  char path[kAclPathSize];
  if (directoryLength > sizeof path - 1) return Fail(out, size);
  memcpy(path, directory, directoryLength);
  path[directoryLength] = '\0';
  if (!AppendPathComponent(path, name, size - 1)) return Fail(out, size);
  memcpy(out, path, strlen(path) + 1);
  return true;
}

}  // namespace

bool AclFilePath(AclKind kind, const char* object, char* out, size_t size) {
  const char* extension = AclKindExtension(kind);
  if (!object || !*object || !extension) return Fail(out, size);

  if (kind != kAclFile) {
    char name[sizeof kAclStem + 4];
    CopyBounded(name, kAclStem, sizeof name);
    AppendBounded(name, extension, sizeof name);
    return JoinInto(out, size, object, strlen(object), name);
  }

  const char* last = strrchr(object, '\\');
  if (!last || last[1] == '\0') return Fail(out, size);
  size_t parent = static_cast<size_t>(last - object) + 1;  // keeps the backslash
  char directory[kAclPathSize];
  if (!JoinInto(directory, sizeof directory, object, parent, kAclFileDirectory)) {
    return Fail(out, size);
  }
  return JoinInto(out, size, directory, strlen(directory), last + 1);
}

bool NormalAclFilePath(AclKind kind, const char* object, char* out, size_t size) {
  char normal[kAclPathSize];
  if (platform::NormalizePath(object, normal, sizeof normal) != 0) return Fail(out, size);
  return AclFilePath(kind, normal, out, size);
}

bool IsAclArtifactPath(const char* path) {
  return path && strstr(path, kAclArtifactMark) != nullptr;
}

bool NoBrowseMarkPath(const char* directory, char* out, size_t size) {
  if (!directory || !*directory) return Fail(out, size);
  return JoinInto(out, size, directory, strlen(directory), kNoBrowseMark);
}

platform::Status MarkAclHidden(const char* path) {
  return platform::SetFileAttributes(path, platform::kAttrHidden) ? 0 : platform::LastError();
}

platform::Status MarkAclNormal(const char* path) {
  return platform::SetFileAttributes(path, platform::kAttrNormal) ? 0 : platform::LastError();
}

platform::ReplaceLock* LockAclFile(AclKind kind, const char* aclPath, const void* owner) {
  if (!aclPath) {
    platform::SetLastError(platform::kInvalidParameter);
    return nullptr;
  }
  // A directory's ACL file lies in it; a file's in the "$QUIRN$.ACL" folder
  // in its directory, which may not exist yet: the lock is of the folder
  // that holds the path given.
  char path[kAclPathSize];
  CopyBounded(path, aclPath, sizeof path);
  if (kind == kAclFile) {
    if (char* cut = strrchr(path, '\\')) *cut = '\0';
  }
  return platform::LockForReplace(path, owner);
}

platform::Status DirectoryAclKindsPresent(const char* directory, bool present[kAclKindCount]) {
  for (int kind = 0; kind < kAclKindCount; ++kind) present[kind] = false;
  if (!directory || !*directory) return platform::kInvalidParameter;
  for (AclKind kind : {kAclGlobal, kAclVirtualPath, kAclBrowse}) {
    char path[kAclPathSize];
    if (!AclFilePath(kind, directory, path)) return platform::kFilenameTooLong;
    if (platform::GetFileAttributes(path) != platform::kInvalidAttributes) {
      present[kind] = true;
      continue;
    }
    platform::Status code = platform::LastError();
    if (code != platform::kFileNotFound && code != platform::kPathNotFound) return code;
  }
  return 0;
}
