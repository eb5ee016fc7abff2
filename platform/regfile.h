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
// A .reg file of any size is read line by line, one transaction for the
// whole: memory holds one line at a time. One line, joined with its
// continuation lines, may hold kMaxRegLineBytes; a longer one (or an endless
// device without line ends) fails with 223 and nothing changes.
constexpr size_t kMaxRegLineBytes = 64u << 20;
bool ImportRegFile(const char* path, std::string* error);

// Exports `root`\`subkey` and everything below it as REGEDIT4 text (CR LF
// line ends); an import of the result recreates the same keys and values
// byte for byte. A value whose line would be longer than an import reads
// (kMaxRegLineBytes) is refused, with its key and name in *error.
bool ExportRegText(RegKey root, const char* subkey, std::string* text, std::string* error);

}  // namespace platform
