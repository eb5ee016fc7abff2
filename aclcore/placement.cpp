// ACL names and paths, the artefact test, the marks and the removal of ACL files.
#include "aclcore/placement.h"

#include <array>
#include <cstring>

#include "include/bounded.h"
#include "include/nocase.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// What every ACL file or directory name holds: the stem and the dot before
// its kind's letters.
constexpr std::string_view kArtifactMark = "$QUIRN$.";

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

const char* AclFileName(int kind) {
  constexpr size_t kNameSize = sizeof kAclStem + 4;  // the stem, the extension, the terminator
  static const std::array<std::array<char, kNameSize>, kAclKindCount> names = [] {
    std::array<std::array<char, kNameSize>, kAclKindCount> built{};
    for (int k = 0; k < kAclKindCount; ++k) {
      CopyBounded(built[k].data(), kAclStem, kNameSize);
      AppendBounded(built[k].data(), AclKindExtension(k), kNameSize);
    }
    return built;
  }();
  if (kind < 0 || kind >= kAclKindCount) return nullptr;
  return names[kind].data();
}

bool AclFolderPath(AclKind kind, const char* object, char* out, size_t size) {
  if (!object || !*object || !AclFileName(kind)) return Fail(out, size);
  if (kind != kAclFile) {
    if (size == 0 || size > kAclPathSize || strlen(object) > size - 1) return Fail(out, size);
    memcpy(out, object, strlen(object) + 1);
    return true;
  }
  const char* last = strrchr(object, '\\');
  if (!last || last[1] == '\0') return Fail(out, size);
  size_t parent = static_cast<size_t>(last - object) + 1;  // keeps the backslash
  return JoinInto(out, size, object, parent, AclFileName(kAclFile));
}

bool AclFilePath(AclKind kind, const char* object, char* out, size_t size) {
  char folder[kAclPathSize];
  if (!AclFolderPath(kind, object, folder, sizeof folder)) return Fail(out, size);
  const char* name = kind == kAclFile ? strrchr(object, '\\') + 1 : AclFileName(kind);
  return JoinInto(out, size, folder, strlen(folder), name);
}

bool NormalAclFilePath(AclKind kind, const char* object, char* out, size_t size) {
  char normal[kAclPathSize];
  if (platform::NormalizePath(object, normal, sizeof normal) != 0) return Fail(out, size);
  return AclFilePath(kind, normal, out, size);
}

bool IsAclArtifactPath(std::string_view path) {
  for (size_t at = path.find('$'); at != std::string_view::npos && at + kArtifactMark.size() <= path.size();
       at = path.find('$', at + 1)) {
    if (EqualNoCase(path.substr(at, kArtifactMark.size()), kArtifactMark)) return true;
  }
  return false;
}

bool IsNoBrowseMarkName(std::string_view name) { return EqualNoCase(name, kNoBrowseMark); }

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

AclRemoval RemoveAclFile(const char* aclPath, platform::Status* error) {
  platform::Status s = MarkAclNormal(aclPath);
  AclRemoval outcome = AclRemoval::kRemoved;
  if (s == platform::kFileNotFound || s == platform::kPathNotFound) return AclRemoval::kAbsent;
  if (s != 0) {
    outcome = AclRemoval::kNotNormal;
  } else if (!platform::DeleteFile(aclPath)) {
    s = platform::LastError();
    // Gone meanwhile is gone.
    if (s == platform::kFileNotFound || s == platform::kPathNotFound) return AclRemoval::kAbsent;
    outcome = AclRemoval::kNotDeleted;
  }
  if (outcome != AclRemoval::kRemoved) {
    if (error) *error = s;
    platform::SetLastError(s);
  }
  return outcome;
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
