// The terminal renderer's arithmetic, kept apart from the widgets so that it
// can be tested without a terminal: dialog units to character cells, list
// tab stops, wrapped static texts, the help text files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/menu.h"
#include "ui/types.h"

namespace ui::terminal {

// A dialog unit is a quarter of the font's average character width and an
// eighth of its height, so a cell is 4 units wide and 8 units high.
constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;

// A rectangle in cells; x and y count from 0 at the dialog's client area.
struct CellRect {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
};

// Positions round to the nearest cell (half up); sizes too, at least one
// cell each way.
CellRect ToCells(const Rect& units);

// The client area a dialog template needs, in cells (its size rounded up).
CellRect DialogClientCells(const Rect& units);

// Horizontal pixels (list extents) to columns: the system font is taken as
// 8 pixels a character, as the original's 96-dpi system font is.
int PixelsToColumns(int pixels);

// A list line with its tabs expanded to spaces at the list's tab stops
// (dialog units, as SetTabStops takes them: none means every 32 units, one
// means every stops[0] units; past the last stop, every 8 columns).
std::string ExpandTabs(const std::string& line, const std::vector<int>& stopsInUnits);

// Static text broken into lines of at most `width` columns at spaces (a word
// longer than the width is cut), keeping the text's own line ends; at most
// `maxLines` lines (0: no limit). A "&" mnemonic mark takes no column.
std::vector<std::string> WrapText(const std::string& text, int width, int maxLines);

// The width in columns of a text as shown: "&" marks take none, "&&" one.
int ShownWidth(const std::string& text);

// The text with the mnemonic marks removed ("&&" becomes "&"), as ui/ does.
using ui::StripMnemonic;

// The lower-case letter or digit a text's "&" mark names, or 0.
char MnemonicOf(const std::string& text);

// Help comes from text files beside the help file the system names: for
// "C:\WINNT\system32\WEBMAIN.HLP" and context 4512 it is
// "C:\WINNT\system32\WEBMAIN-4512.txt" (the help file's folder and base
// name, a hyphen, the context number in decimal, ".txt").
std::string HelpTextFile(const std::string& helpFile, uintptr_t context);

// A file chooser pattern list ("*.sac;*.txt") as the single pattern the
// terminal's chooser takes (the first one; "*" for "*.*" or none).
std::string FirstPattern(const std::string& patterns);

}  // namespace ui::terminal
