// Where the counter loader keeps title texts and where consumers find them:
// below the Perflib key (kPerflibKey, under HKEY_LOCAL_MACHINE), "Last
// Counter" and "Last Help" (the highest indices in use), and in one subkey
// per language ("009" English) the REG_MULTI_SZ values "Counter" and "Help":
// index, text, index, text, ...
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/registry.h"

namespace perflib {

inline constexpr char kPerflibKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
inline constexpr char kEnglish[] = "009";

// Title index -> text, in index order.
using TitleTable = std::map<uint32_t, std::string>;

// The REG_MULTI_SZ bytes of a table: "index\0text\0...\0" and a final "\0".
std::string ToMultiSz(const TitleTable& table);
// Reads such bytes; pairs whose index is not a number are skipped.
TitleTable FromMultiSz(const std::string& bytes);

// Reads `value` ("Counter" or "Help") of the language subkey `language`;
// an absent key or value gives an empty table and success.
platform::Status ReadTitles(const char* language, const char* value, TitleTable* table);
// Writes it below an opened language key.
platform::Status WriteTitles(platform::RegKey languageKey, const char* value,
                             const TitleTable& table);

// A REG_DWORD value; 2 when absent, 13 when of another type.
platform::Status ReadDword(platform::RegKey key, const char* name, uint32_t* value);

// "SYSTEM\CurrentControlSet\Services\<service>\Performance".
std::string PerformanceKeyPath(const std::string& service);

// "error 2: <text>" for messages.
std::string ErrorText(platform::Status code);

}  // namespace perflib
