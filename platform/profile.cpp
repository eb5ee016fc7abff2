// Reading and writing one key of a profile file.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile_text.h"

namespace platform {

namespace {

using profile::FindKey;
using profile::FindSection;
using profile::ProfilePath;
using profile::Range;
using profile::SplitLines;
using profile::Trim;

// Writers of one folder's profile files take turns: each rewrite reads the
// file, changes one key and replaces it, so two at once would lose one's
// change. The lock is the folder's own (the file itself is replaced, so a
// lock on it would not hold), and goes with the descriptor.
class FolderLock {
 public:
  explicit FolderLock(const std::string& path) {
    std::string native;
    if (ResolvePath(path.c_str(), &native) != kOk) return;
    size_t slash = native.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0) {
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Text that would change the file's structure if written into it.
bool BreaksLine(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

}  // namespace

uint32_t GetProfileString(const char* file, const char* section, const char* key,
                          const char* fallback, char* out, uint32_t size) {
  if (!out || size == 0) return 0;
  std::string_view result = fallback ? fallback : "";
  std::string content;
  std::vector<std::string> lines;
  std::string_view name, value;
  if (!file || !*file || !section || !key) {
    SetLastError(kInvalidParameter);
  } else if (ReadWholeFile(ProfilePath(file).c_str(), &content, kMaxProfileFileBytes)) {
    lines = SplitLines(content);
    Range range = FindSection(lines, section);
    if (range.found && FindKey(lines, range, key, &name, &value) < range.end) {
      // Quotes around a whole value are not part of it.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      result = value;
    }
  }
  size_t n = std::min<size_t>(result.size(), size - 1);
  memcpy(out, result.data(), n);
  out[n] = '\0';
  return static_cast<uint32_t>(n);
}

bool WriteProfileString(const char* file, const char* section, const char* key,
                        const char* value) {
  if (!file || !*file || !section || !*section || strchr(section, ']') || BreaksLine(section) ||
      (key && (!*key || strchr(key, '=') || BreaksLine(key) || Trim(key).empty() ||
               Trim(key).front() == ';' || Trim(key).front() == '[')) ||
      (value && BreaksLine(value))) {
    SetLastError(kInvalidParameter);
    return false;
  }
  std::string path = ProfilePath(file);
  FolderLock lock(path);
  std::string content;
  if (!ReadWholeFile(path.c_str(), &content, kMaxProfileFileBytes)) {
    if (LastError() != kFileNotFound) return false;
    content.clear();
  }
  std::vector<std::string> lines = SplitLines(content);
  Range range = FindSection(lines, section);
  std::string_view name, old;
  if (!key) {
    // A null key removes the whole section.
    if (!range.found) return true;
    lines.erase(lines.begin() + static_cast<long>(range.header), lines.begin() + static_cast<long>(range.end));
  } else if (!range.found) {
    if (!value) return true;
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(std::string(key) + "=" + value);
  } else {
    size_t at = FindKey(lines, range, key, &name, &old);
    if (at < range.end) {
      if (value) {
        lines[at] = std::string(name) + "=" + value;  // the key keeps its case
      } else {
        lines.erase(lines.begin() + static_cast<long>(at));
      }
    } else {
      if (!value) return true;
      // After the section's last line, before the blank lines that part it
      // from the next one.
      size_t insert = range.end;
      while (insert > range.header + 1 && Trim(lines[insert - 1]).empty()) --insert;
      lines.insert(lines.begin() + static_cast<long>(insert), std::string(key) + "=" + value);
    }
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return ReplaceFile(path.c_str(), text.data(), text.size(), kWriteRemoveStale);
}

}  // namespace platform
