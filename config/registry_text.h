// Bounded registry reads and case-blind comparisons shared by the virtual
// server and virtual path tables.
#pragma once
#include <cstdint>

#include "platform/registry.h"

namespace config_detail {

// Terminates registry data of `dataSize` bytes just read into `buffer` of
// `room` bytes. Data that fills the room without a terminator loses its last
// byte, so the text is always at most room-1 characters.
void TerminateRegText(char* buffer, uint32_t dataSize, uint32_t room);

// Reads value `name` of `key` as text into `buffer`, taking at most `room`
// bytes of data (terminator included). On failure (absent, larger than the
// room) the buffer is left empty and the result is false. The type is not
// examined.
bool ReadRegText(platform::RegKey key, const char* name, char* buffer, uint32_t room);

// Reads value `name` as a number of at most 4 bytes (little-endian, shorter
// data fills the low bytes). False when absent or larger.
bool ReadRegNumber(platform::RegKey key, const char* name, uint32_t* value);

}  // namespace config_detail
