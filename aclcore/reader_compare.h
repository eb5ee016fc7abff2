// The two ACL readers side by side: which lines of a file the server's
// lenient reader (ReadAclFile) ignores or reads otherwise than the editor's
// strict reader (ParseStrictLine), for configuration checks.
#pragma once
#include <cstdint>

// Called once per line the readers see differently; `text` says what each
// of them makes of it.
using ReaderDifferenceFn = void (*)(void* context, int lineNumber, const char* text);

// Reads the file at `path` (drive or native form) once and reports every
// line that the server ignores while the editor takes it (a blank before the
// colon, a leading blank), that the editor rejects, that both take with
// different fields (a remark glued to the realm, a field the server cuts),
// or that is longer than the editor's piece of kStrictPieceChars; and every
// "Redirect-to" after the first (the server keeps the last, the editor the
// first). Lines both ignore (remarks, blanks) and "Security-File" lines,
// which only the editor uses, are not reported. Returns the number of lines
// reported, or -1 when the file cannot be read (`*error` the platform's code;
// 223 at once, before any line, for a file larger than kMaxAclFileBytes).
// With `names`, an entry both readers take alike is reported too when it
// names a realm, user or group that does not exist (aclcore/known_names.h).
struct KnownNames;
int CompareAclReaders(const char* path, ReaderDifferenceFn report, void* context, uint32_t* error,
                      KnownNames* names = nullptr);
