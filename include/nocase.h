// Case-insensitive text comparison, the one rule every name of the system
// follows (registry names, file names, keywords, host names): ASCII letters
// fold, every other byte compares as it is, whatever the locale. Header
// only, so that every layer can use it without linking anything.
#pragma once
#include <cstddef>
#include <string_view>

inline char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Below zero, zero or above zero as `a` sorts before, with or after `b`
// (the order of strcasecmp in the C locale).
inline int CompareNoCase(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(FoldCase(a[i]));
    unsigned char y = static_cast<unsigned char>(FoldCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Terminated strings, walked once: for the hot paths that hold C strings
// (a request's user and realm against every entry of an ACL).
inline bool EqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldCase(*a) != FoldCase(*b)) return false;
  }
  return *a == *b;
}

inline bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (*text == '\0' || FoldCase(*text) != FoldCase(*prefix)) return false;
  }
  return true;
}

// True when `part` occurs anywhere in `text`; an empty part always does.
inline bool ContainsNoCase(std::string_view text, std::string_view part) {
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (EqualNoCase(text.substr(at, part.size()), part)) return true;
  }
  return false;
}
