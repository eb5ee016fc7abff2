// The reading of profile (INI) text, shared by the key calls (profile.cpp)
// and the section listing (profile_sections.cpp) so that both see the same
// sections and keys. Not for callers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

// The file a profile name stands for: a bare name lives in the Windows
// directory, any other name is used as it is.
std::string ProfilePath(const char* file);

// Lines without their line ends (CR LF or LF).
std::vector<std::string> SplitLines(const std::string& content);

// Without the blanks (space, tab) at either end.
std::string_view Trim(std::string_view text);

enum class Kind { kOther, kSection, kKey };

// What a line is: a "[section]" header (*name its name), a "key=value" line
// (*name and *value, trimmed), or anything else (blank, a ";" comment, text
// without "=" or with nothing before it).
Kind Classify(std::string_view line, std::string_view* name, std::string_view* value);

// Where a section's lines are: [header, end) with end at the next header.
struct Range {
  size_t header = 0;
  size_t end = 0;
  bool found = false;
};

// The first section named `section` (without regard to case); a later one
// of the same name does not count.
Range FindSection(const std::vector<std::string>& lines, const char* section);

// The first line of the section that sets `key`, or range.end.
size_t FindKey(const std::vector<std::string>& lines, const Range& range, const char* key,
               std::string_view* name, std::string_view* value);

}  // namespace platform::profile
