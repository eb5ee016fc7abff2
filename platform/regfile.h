// REGEDIT4 text: import into and export from the registry.
#pragma once
#include <cstddef>
#include <string>

#include "platform/registry.h"

namespace platform {

// Imports REGEDIT4 text (first line "REGEDIT4"; "[ROOT\path]" key lines,
// "[-ROOT\path]" deletions, "name"=... or @=... value lines of the forms
// "text" with \\ and \" escapes, dword:xxxxxxxx, hex:..., hex(N):..., and -
// for deletion; a trailing backslash continues a line). The whole import is
// one transaction: on the first malformed line or unknown root nothing
// changes and *error reads "<source>:<line>: <what is wrong>".
bool ImportRegText(const std::string& text, const std::string& source, std::string* error);
// A .reg file is read up to 64 MiB; a longer one (or an endless device) is
// refused with 223 before anything changes.
constexpr size_t kMaxRegFileBytes = 64u << 20;
bool ImportRegFile(const char* path, std::string* error);

// Exports `root`\`subkey` and everything below it as REGEDIT4 text (CR LF
// line ends); an import of the result recreates the same keys and values
// byte for byte.
bool ExportRegText(RegKey root, const char* subkey, std::string* text, std::string* error);

}  // namespace platform
