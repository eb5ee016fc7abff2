// Parsing profile text into sections and keys.
#include "include/nocase.h"
#include "platform/paths.h"
#include "platform/profile_text.h"

namespace platform::profile {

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

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  size_t end = text.size();
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return text.substr(begin, end - begin);
}

Kind Classify(std::string_view line, std::string_view* name, std::string_view* value) {
  // A stray CR (a lone one, or one before blanks) ends the line as well.
  std::string_view text = Trim(line);
  while (!text.empty() && text.back() == '\r') text = Trim(text.substr(0, text.size() - 1));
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

Range FindSection(const std::vector<std::string>& lines, const char* section) {
  Range range;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name, value;
    if (Classify(lines[i], &name, &value) != Kind::kSection) continue;
    if (range.found) {
      range.end = i;
      return range;
    }
    if (EqualNoCase(name, section)) {
      range.header = i;
      range.found = true;
    }
  }
  range.end = lines.size();
  return range;
}

size_t FindKey(const std::vector<std::string>& lines, const Range& range, const char* key,
               std::string_view* name, std::string_view* value) {
  for (size_t i = range.header + 1; i < range.end; ++i) {
    if (Classify(lines[i], name, value) == Kind::kKey && EqualNoCase(*name, key)) return i;
  }
  return range.end;
}

}  // namespace platform::profile
