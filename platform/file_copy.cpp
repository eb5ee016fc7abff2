// Copying and moving files as an installer does.
#include "platform/file_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

bool Fail(Status code) {
  SetLastError(code);
  return false;
}

bool Native(const char* path, std::string* native) {
  if (!path || !*path) return Fail(kInvalidParameter);
  Status s = ResolvePath(path, native);
  return s == kOk ? true : Fail(s);
}

}  // namespace

bool CopyFile(const char* from, const char* to, bool failIfExists) {
  std::string source, target;
  if (!Native(from, &source) || !Native(to, &target)) return false;
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return Fail(StatusFromErrno(errno, source));
  if (S_ISDIR(st.st_mode)) return Fail(kAccessDenied);
  if (failIfExists && access(target.c_str(), F_OK) == 0) return Fail(kFileExists);
  std::string content;
  if (!ReadWholeFile(source.c_str(), &content)) return false;
  bool existed = access(target.c_str(), F_OK) == 0;
  if (!ReplaceFile(target.c_str(), content.data(), content.size())) return false;
  // A new copy takes the source's permissions; a replaced file has kept its own.
  if (!existed && chmod(target.c_str(), st.st_mode & 0777) != 0)
    return Fail(StatusFromErrno(errno, target));
  SetLastError(kOk);
  return true;
}

bool MoveFile(const char* from, const char* to, bool replaceExisting) {
  std::string source, target;
  if (!Native(from, &source) || !Native(to, &target)) return false;
  if (access(source.c_str(), F_OK) != 0) return Fail(StatusFromErrno(errno, source));
  if (!replaceExisting && access(target.c_str(), F_OK) == 0) return Fail(kAlreadyExists);
  if (rename(source.c_str(), target.c_str()) != 0) return Fail(StatusFromErrno(errno, target));
  SetLastError(kOk);
  return true;
}

bool CreateDirectoryPath(const char* path) {
  if (!path || !*path) return Fail(kInvalidParameter);
  if (IsDirectory(path)) return true;
  std::string dir = path;
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  // Each folder through the drive path, so existing ones match without
  // regard to case as every lookup does.
  size_t slash = dir.find_last_of("\\/");
  if (slash != std::string::npos && slash > 2 && !CreateDirectoryPath(dir.substr(0, slash).c_str()))
    return false;
  if (CreateDirectory(dir.c_str())) return true;
  // Made by someone else meanwhile is success; otherwise the creation's
  // own reason stands, not the later look's "not found".
  Status failure = LastError();
  if (IsDirectory(dir.c_str())) {
    SetLastError(kOk);
    return true;
  }
  return Fail(failure);
}

bool SameFile(const char* a, const char* b) {
  std::string first, second;
  if (!Native(a, &first) || !Native(b, &second)) return false;
  struct stat x, y;
  if (stat(first.c_str(), &x) != 0 || stat(second.c_str(), &y) != 0) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool GetFileSize(const char* path, uint64_t* size) {
  std::string native;
  if (!Native(path, &native)) return false;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) return Fail(StatusFromErrno(errno, native));
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace platform
