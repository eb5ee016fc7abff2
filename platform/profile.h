// Profile (INI) files: one key of one section at a time. A bare file name
// ("winfile.ini") lives in the Windows directory; sections and keys match
// without regard to case; a rewrite replaces the file atomically.
#pragma once
#include <cstdint>

namespace platform {

// Copies the key's value (or `fallback` when the file, section or key is
// missing) into `out`, cut to size-1 and terminated; returns the length copied.
uint32_t GetProfileString(const char* file, const char* section, const char* key,
                          const char* fallback, char* out, uint32_t size);

// Sets the key (creating file and section as needed); a null value removes
// the key. False with LastError on failure.
bool WriteProfileString(const char* file, const char* section, const char* key,
                        const char* value);

}  // namespace platform
