// Dialog units to terminal cells, and the other arithmetic of the renderer.
#include "ui/terminal/layout.h"

#include <cctype>

namespace ui::terminal {

namespace {

int RoundDiv(int value, int by) {
  return value >= 0 ? (value + by / 2) / by : -((-value + by / 2) / by);
}
int CeilDiv(int value, int by) { return value <= 0 ? 0 : (value + by - 1) / by; }

// The index in `text` after `columns` shown characters.
size_t CutAfter(const std::string& text, int columns) {
  size_t i = 0;
  int shown = 0;
  while (i < text.size() && shown < columns) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        i += 2;
        ++shown;
      } else {
        ++i;
      }
      continue;
    }
    ++i;
    ++shown;
  }
  return i;
}

}  // namespace

CellRect ToCells(const Rect& units) {
  CellRect cells;
  cells.x = RoundDiv(units.x, kUnitsPerColumn);
  cells.y = RoundDiv(units.y, kUnitsPerRow);
  cells.width = RoundDiv(units.width, kUnitsPerColumn);
  cells.height = RoundDiv(units.height, kUnitsPerRow);
  if (cells.width < 1) cells.width = 1;
  if (cells.height < 1) cells.height = 1;
  return cells;
}

CellRect DialogClientCells(const Rect& units) {
  CellRect cells;
  cells.width = CeilDiv(units.width, kUnitsPerColumn);
  cells.height = CeilDiv(units.height, kUnitsPerRow);
  if (cells.width < 1) cells.width = 1;
  if (cells.height < 1) cells.height = 1;
  return cells;
}

int PixelsToColumns(int pixels) { return pixels <= 0 ? 0 : CeilDiv(pixels, 8); }

std::string ExpandTabs(const std::string& line, const std::vector<int>& stopsInUnits) {
  // Stops in columns, ascending; the default is one every 32 units.
  std::vector<int> stops;
  int every = 0;
  if (stopsInUnits.empty()) {
    every = 32 / kUnitsPerColumn;
  } else if (stopsInUnits.size() == 1) {
    every = stopsInUnits[0] / kUnitsPerColumn;
    if (every < 1) every = 1;
  } else {
    for (int stop : stopsInUnits) {
      int column = stop / kUnitsPerColumn;
      if (column > 0 && (stops.empty() || column > stops.back())) stops.push_back(column);
    }
  }
  std::string out;
  for (char c : line) {
    if (c != '\t') {
      out += c;
      continue;
    }
    int column = static_cast<int>(out.size());
    int next = 0;
    if (every > 0) {
      next = (column / every + 1) * every;
    } else {
      for (int stop : stops) {
        if (stop > column) {
          next = stop;
          break;
        }
      }
      if (next == 0) next = (column / 8 + 1) * 8;
    }
    // At least one space, so that columns never run together.
    if (next <= column) next = column + 1;
    out.append(static_cast<size_t>(next - column), ' ');
  }
  return out;
}

int ShownWidth(const std::string& text) { return static_cast<int>(StripMnemonic(text).size()); }

char MnemonicOf(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i + 1]);
    return std::isalnum(c) ? static_cast<char>(std::tolower(c)) : 0;
  }
  return 0;
}

std::vector<std::string> WrapText(const std::string& text, int width, int maxLines) {
  if (width < 1) width = 1;
  std::vector<std::string> lines;
  auto full = [&] { return maxLines > 0 && static_cast<int>(lines.size()) >= maxLines; };
  size_t start = 0;
  while (start <= text.size() && !full()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string paragraph = text.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    // Break the paragraph at spaces; marks count no column.
    std::string line;
    std::string word;
    auto flushLine = [&] {
      if (!full()) lines.push_back(line);
      line.clear();
    };
    auto addWord = [&] {
      if (word.empty()) return;
      while (ShownWidth(word) > width) {  // a word too long for a line is cut
        if (!line.empty()) flushLine();
        size_t cut = CutAfter(word, width);
        line = word.substr(0, cut);
        flushLine();
        word = word.substr(cut);
      }
      int need = ShownWidth(line) + (line.empty() ? 0 : 1) + ShownWidth(word);
      if (!line.empty() && need > width) flushLine();
      if (!line.empty()) line += ' ';
      line += word;
      word.clear();
    };
    for (char c : paragraph) {
      if (c == ' ') {
        addWord();
      } else {
        word += c;
      }
    }
    addWord();
    flushLine();
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

std::string HelpTextFile(const std::string& helpFile, uintptr_t context) {
  size_t slash = helpFile.find_last_of("\\/");
  std::string folder = slash == std::string::npos ? "" : helpFile.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? helpFile : helpFile.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return folder + base + "-" + std::to_string(context) + ".txt";
}

std::string FirstPattern(const std::string& patterns) {
  std::string first = patterns.substr(0, patterns.find(';'));
  while (!first.empty() && first.front() == ' ') first.erase(first.begin());
  while (!first.empty() && first.back() == ' ') first.pop_back();
  if (first.empty() || first == "*.*") return "*";
  return first;
}

}  // namespace ui::terminal
