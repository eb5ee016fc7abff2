// The rules by which the realm caches read a registry realm.
#include "realm/cache_rules.h"

#include <cstring>

namespace realm_cache {

PassResult ReadPass(platform::RegKey userKey, char* out) {
  PassResult result;
  out[0] = '\0';
  uint32_t length = kEntryTextSize;
  result.status = platform::RegQueryValue(userKey, "Pass", nullptr, out, &length);
  if (result.status == platform::kOk && length > static_cast<uint32_t>(kEntryTextSize)) {
    result.status = platform::kMoreData;
  }
  result.size = length;
  if (result.status == platform::kFileNotFound) {
    result.read = PassRead::kMissing;
  } else if (result.status == platform::kMoreData) {
    result.read = PassRead::kTooLong;
  } else if (result.status != platform::kOk) {
    result.read = PassRead::kFailed;
  } else if (length == 0 || memchr(out, '\0', length)) {
    result.read = PassRead::kRead;
  } else if (length < static_cast<uint32_t>(kEntryTextSize)) {
    out[length] = '\0';
    result.read = PassRead::kRead;
  } else {
    result.read = PassRead::kNotText;  // it fills the buffer with no room for its end
  }
  if (result.read != PassRead::kRead) out[0] = '\0';
  return result;
}

}  // namespace realm_cache
