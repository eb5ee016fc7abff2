#include "platform/profile_sections.h"

#include <strings.h>

#include <string_view>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace platform {

namespace {

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
    --end;
  return text.substr(begin, end - begin);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A bare name lives in the Windows directory, as for the profile calls.
std::string ProfilePath(const char* file) {
  std::string_view name(file);
  if (name.find_first_of("\\/:") != std::string_view::npos) return std::string(name);
  char windows[kMaxPath] = {};
  uint32_t length = GetWindowsDirectory(windows, sizeof windows);
  std::string path = (length > 0 && length < sizeof windows) ? windows : "C:\\WINNT";
  if (path.empty() || path.back() != '\\') path += '\\';
  path += name;
  return path;
}

}  // namespace

Status GetProfileSectionKeys(const char* file, const char* section,
                             std::vector<std::string>* keys) {
  if (file == nullptr || *file == '\0' || section == nullptr || *section == '\0' ||
      keys == nullptr) {
    SetLastError(kInvalidParameter);
    return kInvalidParameter;
  }
  keys->clear();
  std::string content;
  if (!ReadWholeFile(ProfilePath(file).c_str(), &content, kMaxProfileFileBytes)) {
    Status error = LastError();
    return error != kOk ? error : kFileNotFound;
  }

  bool inSection = false;
  bool seen = false;
  std::string_view rest(content);
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1
                                                                                  : close - 1));
      if (inSection) break;  // only the first section of that name counts
      inSection = !seen && SameText(name, section);
      seen = seen || inSection;
      continue;
    }
    if (!inSection) continue;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, equals));
    if (key.empty()) continue;
    bool repeated = false;
    for (const std::string& known : *keys) repeated = repeated || SameText(known, key);
    if (!repeated) keys->emplace_back(key);
  }
  return kOk;
}

}  // namespace platform
