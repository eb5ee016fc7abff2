#include "platform/profile.h"

#include <fcntl.h>
#include <strings.h>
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

namespace platform {

namespace {

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A bare name lives in the Windows directory.
std::string ProfilePath(const char* file) {
  if (strpbrk(file, "\\/:")) return file;
  char windows[kMaxPath];
  uint32_t n = GetWindowsDirectory(windows, sizeof windows);
  std::string path = n > 0 && n < sizeof windows ? windows : "C:\\WINNT";
  return path + "\\" + file;
}

// Lines without their line ends (CR LF or LF).
std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    size_t stop = end > start && content[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(content, start, stop - start);
    start = end + 1;
  }
  return lines;
}

enum class Kind { kOther, kSection, kKey };

// What a line is: a "[section]" header, a "key=value" line, or anything
// else (blank, a ";" comment, text without "=").
Kind Classify(const std::string& line, std::string_view* name, std::string_view* value) {
  std::string_view text = Trim(line);
  if (!text.empty() && text.back() == '\r') text = Trim(text.substr(0, text.size() - 1));
  if (text.empty() || text.front() == ';') return Kind::kOther;
  if (text.front() == '[') {
    size_t close = text.find(']');
    *name = Trim(text.substr(1, close == std::string_view::npos ? text.size() - 1 : close - 1));
    return Kind::kSection;
  }
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) return Kind::kOther;
  *name = Trim(text.substr(0, equals));
  if (name->empty()) return Kind::kOther;
  *value = Trim(text.substr(equals + 1));
  return Kind::kKey;
}

// Where a section's lines are: [header, end) with end at the next header.
struct Range {
  size_t header = 0;
  size_t end = 0;
  bool found = false;
};

Range FindSection(const std::vector<std::string>& lines, const char* section) {
  Range range;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name, value;
    if (Classify(lines[i], &name, &value) != Kind::kSection) continue;
    if (range.found) {
      range.end = i;
      return range;
    }
    if (SameText(name, section)) {
      range.header = i;
      range.found = true;
    }
  }
  range.end = lines.size();
  return range;
}

// The first line of the section that sets `key`, or range.end.
size_t FindKey(const std::vector<std::string>& lines, const Range& range, const char* key,
               std::string_view* name, std::string_view* value) {
  for (size_t i = range.header + 1; i < range.end; ++i) {
    if (Classify(lines[i], name, value) == Kind::kKey && SameText(*name, key)) return i;
  }
  return range.end;
}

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
  return ReplaceFile(path.c_str(), text.data(), text.size());
}

}  // namespace platform
