// Profile (INI) files: one key of one section at a time. A bare file name
// ("winfile.ini") lives in the Windows directory; sections and keys match
// without regard to case; a rewrite replaces the file atomically.
#pragma once
#include <cstdint>

namespace platform {

// A profile file is read up to 1 MiB; a larger one (or an endless device)
// reads as missing for GetProfileString (with LastError 223) and makes
// WriteProfileString fail with 223, leaving it as it was.
constexpr uint64_t kMaxProfileFileBytes = 1u << 20;

// Copies the key's value (or `fallback` when the file, section or key is
// missing) into `out`, cut to size-1 and terminated; returns the length copied.
uint32_t GetProfileString(const char* file, const char* section, const char* key,
                          const char* fallback, char* out, uint32_t size);

// Sets the key (creating file and section as needed); a null value removes
// the key. False with LastError on failure.
bool WriteProfileString(const char* file, const char* section, const char* key,
                        const char* value);

}  // namespace platform
