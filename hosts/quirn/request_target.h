// What one request names, resolved once: the drive path, the native path,
// the open descriptor and what it is. Every check of the request is handed
// this record, so that the ACL checked, the attributes read and the bytes
// sent all belong to the one object that was opened.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace quirn {

// A directory a request may not leave (a document root or a virtual path's
// directory): its drive path (ending with a backslash), its native path and
// what it really is, every link followed.
struct Base {
  std::string drive;
  std::string native;
  std::string real;
};

struct Target {
  Target() = default;
  ~Target();
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;
  Target(Target&& other) noexcept;
  Target& operator=(Target&& other) noexcept;

  std::string drive;   // drive form; a directory's ends with a backslash
  std::string native;  // the native path it was opened by
  std::string real;    // what the descriptor names, every link followed
  int fd = -1;         // open for reading; closed with the record unless taken
  struct stat st {};   // fstat of fd: the object as it was opened
  bool directory = false;
  bool isBase = false;  // the base itself (never hidden, whatever its attributes)

  // Gives the descriptor away (to a response that closes it).
  int Release();
};

// Opens `drive` (a drive path at or below base.drive) into `target`. False
// when it must answer 404: it does not exist or cannot be opened; it is
// neither a regular file nor a directory; `drive` ends with a backslash but
// names a file; once every link is followed it lies outside the base, or is
// an ACL file or directory or a NOBROWSE mark; a symbolic link below the
// base is one `linkRule` (FollowSymbolicLinks) does not follow; it is hidden.
bool OpenTarget(const Base& base, const std::string& drive, uint32_t linkRule, Target* target);

// Whether a listing of the directory `dir` may show its entry `name`: an
// entry that is a symbolic link shows only when OpenTarget would follow it
// (the rule allows it and its target stays inside the base).
bool ListableEntry(const Base& base, const Target& dir, const char* name, uint32_t linkRule);

// Whether `real` (a native path, every link followed) lies at or below the
// native directory `realBase`.
bool Within(const std::string& real, const std::string& realBase);

}  // namespace quirn
