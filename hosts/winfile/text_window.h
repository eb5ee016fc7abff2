// A modal window of text with a Close button: the key list and the file
// viewer (F3) of the terminal File Manager.
#pragma once
#include "ui/terminal/finalcut.h"

#include <string>
#include <utility>
#include <vector>

namespace winfile {

// Shows `text` (lines separated by "\n"; long ones scroll sideways) over
// `parent` until Close or Escape.
void ShowTextWindow(finalcut::FWidget* parent, const std::string& title, const std::string& text);

// Rows of two columns, the second starting in the same column on every row.
std::string TwoColumns(const std::vector<std::pair<std::string, std::string>>& rows);

// A file's text as it can be shown: at most `limit` bytes, tabs expanded,
// control characters as ".". False when the file cannot be read; *cut says
// whether the file went on past the limit.
bool ReadFileForViewing(const std::string& path, size_t limit, std::string* text, bool* cut);

}  // namespace winfile
