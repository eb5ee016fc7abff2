// Reading values whole and emptying a key: the installer's registry helpers.
#include <cstring>
#include <vector>

#include "setup/configure_internal.h"

namespace setup {

std::string WholeValue::Text() const {
  return std::string(data.data(), strnlen(data.data(), data.size()));
}

bool ReadWholeValue(platform::RegKey key, const char* name, WholeValue* out) {
  // A value may grow between the size query and the read; ask again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint32_t size = 0;
    uint32_t type = 0;
    if (platform::RegQueryValue(key, name, &type, nullptr, &size) != platform::kOk) return false;
    std::vector<char> data(size + 2, '\0');  // room for the terminators a list needs
    uint32_t room = size;
    platform::Status s = platform::RegQueryValue(key, name, &type, data.data(), &room);
    if (s == platform::kMoreData) continue;
    if (s != platform::kOk) return false;
    data.resize(room);
    out->type = type;
    out->data = std::move(data);
    return true;
  }
  return false;
}

namespace {

// Room for the longest name below `key`, terminator included.
uint32_t NameRoom(platform::RegKey key) {
  platform::RegKeyInfo info;
  if (platform::RegQueryInfo(key, &info) != platform::kOk) return 256;
  uint32_t longest = info.maxSubkeyLength > info.maxValueNameLength ? info.maxSubkeyLength
                                                                    : info.maxValueNameLength;
  return longest + 1 > 256 ? longest + 1 : 256;
}

}  // namespace

// Names are read into buffers as long as the longest name the key holds
// (a fixed 200 bytes would leave a longer one, and with it the whole rest
// of the key, behind).
int ResetParameters(const char* path) {
  platform::RegKey key = 0;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, path, &key) != platform::kOk) return 0;
  platform::ScopedRegKey closer(key);
  std::vector<char> name(NameRoom(key));
  for (;;) {
    uint32_t size = static_cast<uint32_t>(name.size());
    platform::Status s =
        platform::RegEnumValue(key, 0, name.data(), &size, nullptr, nullptr, nullptr);
    if (s != platform::kOk) break;
    if (platform::RegDeleteValue(key, name.data()) != platform::kOk) break;
  }
  int result = 1;
  for (;;) {
    name.assign(NameRoom(key), '\0');
    uint32_t size = static_cast<uint32_t>(name.size());
    platform::Status s = platform::RegEnumKey(key, 0, name.data(), &size);
    if (s == platform::kNoMoreItems) break;
    if (s != platform::kOk) {
      result = 0;
      break;
    }
    std::string sub = std::string(path) + "\\" + name.data();
    ResetParameters(sub.c_str());
    if (platform::RegDeleteKey(key, name.data()) != platform::kOk) {
      result = 0;  // it would come back at index 0 for ever
      break;
    }
  }
  return result;
}

}  // namespace setup
