// Listing the keys of one section of a profile file.
#include "platform/profile_sections.h"

#include <string_view>

#include "include/nocase.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/profile_text.h"

namespace platform {

Status GetProfileSectionKeys(const char* file, const char* section,
                             std::vector<std::string>* keys) {
  if (file == nullptr || *file == '\0' || section == nullptr || *section == '\0' ||
      keys == nullptr) {
    SetLastError(kInvalidParameter);
    return kInvalidParameter;
  }
  keys->clear();
  std::string content;
  if (!ReadWholeFile(profile::ProfilePath(file).c_str(), &content, kMaxProfileFileBytes)) {
    Status error = LastError();
    return error != kOk ? error : kFileNotFound;
  }

  std::vector<std::string> lines = profile::SplitLines(content);
  profile::Range range = profile::FindSection(lines, section);
  if (!range.found) return kOk;
  for (size_t i = range.header + 1; i < range.end; ++i) {
    std::string_view key, value;
    if (profile::Classify(lines[i], &key, &value) != profile::Kind::kKey) continue;
    bool repeated = false;
    for (const std::string& known : *keys) repeated = repeated || EqualNoCase(known, key);
    if (!repeated) keys->emplace_back(key);
  }
  return kOk;
}

}  // namespace platform
