// The terminal File Manager's modal text window.
#include "hosts/winfile/text_window.h"

#include <algorithm>

#include "platform/files.h"

namespace winfile {

namespace fc = finalcut;

namespace {

class TextWindow : public fc::FDialog {
 public:
  TextWindow(fc::FWidget* parent, const std::string& title, const std::string& text) : fc::FDialog(parent) {
    setText(fc::FString{title});
    setResizeable(false);
    setMinimizable(false);
    int termWidth = static_cast<int>(getDesktopWidth());
    int termHeight = static_cast<int>(getDesktopHeight());
    int lines = 1;
    int longest = 10;
    int length = 0;
    for (char c : text) {
      if (c == '\n') {
        ++lines;
        length = 0;
      } else {
        longest = std::max(longest, ++length);
      }
    }
    int width = std::clamp(longest + 6, 30, std::max(30, termWidth - 2));
    int client = std::clamp(lines + 5, 7, std::max(7, termHeight - 3));
    int height = client + 3;
    setGeometry(fc::FPoint{std::max(1, (termWidth - width) / 2 + 1), std::max(1, (termHeight - height) / 2 + 1)},
                fc::FSize{static_cast<size_t>(width), static_cast<size_t>(height)}, false);
    view_.setGeometry(fc::FPoint{1, 1}, fc::FSize{static_cast<size_t>(width - 2), static_cast<size_t>(client - 3)});
    view_.setText(fc::FString{text});
    close_.setGeometry(fc::FPoint{(width - 2) / 2 - 4, client - 1}, fc::FSize{10, 1});
    close_.setShadow(false);
    close_.addCallback("clicked", [this] { hide(); });
    close_.setFocus();
  }
  void onKeyPress(fc::FKeyEvent* event) override {
    if (event->key() == fc::FKey::Escape || event->key() == fc::FKey::Escape_mintty) {
      event->accept();
      hide();
      return;
    }
    fc::FDialog::onKeyPress(event);
  }
  void onClose(fc::FCloseEvent* event) override {
    event->ignore();
    hide();
  }

 private:
  fc::FTextView view_{this};
  fc::FButton close_{"&Close", this};
};

}  // namespace

void ShowTextWindow(fc::FWidget* parent, const std::string& title, const std::string& text) {
  TextWindow window(parent, title, text);
  window.setModal(true);
  window.show();  // until it is closed
  window.setModal(false);
}

std::string TwoColumns(const std::vector<std::pair<std::string, std::string>>& rows) {
  size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.first.size());
  std::string out;
  for (const auto& [left, right] : rows) {
    if (!out.empty()) out += "\n";
    if (left.empty() && right.empty()) continue;
    out += left + std::string(width - left.size() + 3, ' ') + right;
  }
  return out;
}

bool ReadFileForViewing(const std::string& path, size_t limit, std::string* text, bool* cut) {
  text->clear();
  *cut = false;
  platform::TextFile* file = platform::OpenText(path.c_str(), "r");
  if (!file) return false;
  platform::SetReadLimit(file, limit);
  char line[4096];
  while (platform::ReadLine(file, line, sizeof line)) {
    for (const char* p = line; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\t') {
        size_t column = text->size() - (text->rfind('\n') == std::string::npos ? 0 : text->rfind('\n') + 1);
        text->append(8 - column % 8, ' ');
      } else if (c == '\n' || c >= 0x80 || (c >= 0x20 && c != 0x7F)) {
        text->push_back(static_cast<char>(c));
      } else {
        text->push_back('.');
      }
    }
  }
  bool ok = platform::CloseText(file);
  if (!ok && platform::LastError() == platform::kFileTooLarge) {
    *cut = true;
    ok = true;
  }
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return ok;
}

}  // namespace winfile
