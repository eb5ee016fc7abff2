// Small text helpers of the ACL readers: keywords, the blank sets the two
// readers use. Names compare as everywhere else (include/nocase.h).
#pragma once
#include <cstddef>

#include "include/nocase.h"

namespace aclcore {

using ::FoldCase;

// True when the first `length` characters of `text` equal the whole of the
// keyword `word`, ignoring case.
template <size_t N>
bool EqualsKeyword(const char* text, size_t length, const char (&word)[N]) {
  if (length != N - 1) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldCase(text[i]) != FoldCase(word[i])) return false;
  }
  return true;
}

// Space or tab: the separators inside an entry value.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Every white-space character: space, tab, CR, LF, vertical tab, form feed.
inline bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Copies `length` characters of `text` into `out` (of `size` bytes), cut to
// fit and terminated.
void CopyCut(char* out, size_t size, const char* text, size_t length);

}  // namespace aclcore
