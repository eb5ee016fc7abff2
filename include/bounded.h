// Bounded text helpers for fixed-size buffers. Every call terminates its
// result and never writes past the size it is given.
#pragma once
#include <cstddef>

// Appends `text` to the terminated string in `buffer` (of `size` bytes) so
// that the result and its terminator fit, cutting the text where needed.
// When the string already fills the buffer but one byte or more, nothing
// changes. Returns `buffer`.
char* AppendBounded(char* buffer, const char* text, size_t size);

// Copies at most size-1 bytes of `text` into `buffer` and terminates it
// (size > 0). Returns true when the whole text fitted.
bool CopyBounded(char* buffer, const char* text, size_t size);

// Appends the path component `component` to the terminated path in `path`,
// putting a backslash between them when the path is not empty and does not
// already end with one. `limit` is the most characters the path may hold
// (the buffer has limit+1 bytes). When the result would be longer nothing
// changes and false is returned.
bool AppendPathComponent(char* path, const char* component, size_t limit);

// Cuts `path` after its last backslash, keeping the backslash
// ("C:\www\a.htm" -> "C:\www\"); a path without one becomes empty.
// Returns `path`.
char* CutAfterLastBackslash(char* path);
