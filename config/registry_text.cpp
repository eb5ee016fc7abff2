// Bounded reads of registry texts and numbers for the configuration readers.
#include "config/registry_text.h"

#include <cstring>

namespace config_detail {

void TerminateRegText(char* buffer, uint32_t dataSize, uint32_t room) {
  if (room == 0) return;
  buffer[dataSize < room ? dataSize : room - 1] = '\0';
}

bool ReadRegText(platform::RegKey key, const char* name, char* buffer, uint32_t room) {
  uint32_t size = room;
  if (platform::RegQueryValue(key, name, nullptr, buffer, &size) != platform::kOk || size > room) {
    buffer[0] = '\0';
    return false;
  }
  TerminateRegText(buffer, size, room);
  return true;
}

bool ReadRegNumber(platform::RegKey key, const char* name, uint32_t* value) {
  unsigned char bytes[4] = {0, 0, 0, 0};
  uint32_t size = sizeof bytes;
  if (platform::RegQueryValue(key, name, nullptr, bytes, &size) != platform::kOk ||
      size > sizeof bytes) {
    return false;
  }
  *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace config_detail
