// What changed between two REGEDIT4 exports of the same keys: values
// added, removed and changed, key by key, in the order of the newer text.
#pragma once
#include <string>
#include <vector>

struct RegDifference {
  enum Kind { kAddedKey, kRemovedKey, kAdded, kRemoved, kChanged } kind;
  std::string key;   // as written in the text, root included
  std::string name;  // "@" for a key's default value; empty for a key
  std::string before;
  std::string after;  // value data as the export writes it
};

// Compares the keys at or below `scope` (a key path with its root, compared
// without regard to case) in two exports. False with *error naming the
// line when a text is not an export.
bool DiffRegExports(const std::string& before, const std::string& after, const std::string& scope,
                    std::vector<RegDifference>* out, std::string* error);

// One line per difference: "+ KEY", "- KEY", "+ KEY \"NAME\"=DATA",
// "- KEY \"NAME\"=DATA", "~ KEY \"NAME\"=BEFORE -> AFTER".
std::string FormatDifferences(const std::vector<RegDifference>& differences);
