// Every text of the editor's dialogs shows whole in the terminal: laid out
// at four units a column, a label, box or button too small for its words
// loses them ("Starting" for "Starting From:"), and a label that fills its
// cells runs into the field after it ("Objects found:252").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "setupkit/setupkit.h"
#include "ui/resources.h"
#include "ui/terminal/layout.h"

namespace {

using namespace ui::terminal;

// The columns a control's own drawing takes besides its text.
int Decoration(ui::ControlKind kind) {
  switch (kind) {
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::RadioButton: return 4;  // "[x] ", "(•) "
    case ui::ControlKind::PushButton: return 2;   // a blank each side
    default: return 0;                            // a static text
  }
}

std::string Name(const ui::DialogTemplate& dialog) {
  return dialog.name.text ? dialog.name.text : "#" + std::to_string(dialog.name.number);
}

// The words of a text, one blank between them.
std::string Words(const std::string& text) {
  std::string words;
  for (char c : StripMnemonic(text)) {
    if (c != ' ' && c != '\n') words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// Whether `text` shows whole in `cells` of a control of `kind`.
bool Fits(ui::ControlKind kind, const std::string& text, const CellRect& cells) {
  int width = cells.width - Decoration(kind);
  // A box or button a row high shows one line; a taller one wraps.
  if (kind == ui::ControlKind::PushButton || cells.height == 1) return ShownWidth(text) <= width;
  std::string shown;
  for (const std::string& line : WrapText(text, width, cells.height)) shown += line + " ";
  return Words(shown) == Words(text);
}

void ExpectTextsShowWhole(const ui::DialogTemplate& dialog) {
  {
    for (const ui::ControlTemplate& c : dialog.controls) {
      if (c.kind == ui::ControlKind::GroupBox || c.kind == ui::ControlKind::Icon || !c.text[0]) continue;
      if (c.kind == ui::ControlKind::Edit || c.kind == ui::ControlKind::ListBox ||
          c.kind == ui::ControlKind::ComboBox)
        continue;
      CellRect cells = ToCells(c.rect);
      EXPECT_TRUE(Fits(c.kind, c.text, cells)) << Name(dialog) << ": \"" << c.text << "\" in " << cells.width
                                               << " columns";
      if (c.kind != ui::ControlKind::Static || ShownWidth(c.text) < cells.width) continue;
      // A label that fills its cells needs no text right after it.
      for (const ui::ControlTemplate& next : dialog.controls) {
        if (next.kind != ui::ControlKind::Static) continue;
        CellRect at = ToCells(next.rect);
        bool sameRow = at.y < cells.y + cells.height && cells.y < at.y + at.height;
        EXPECT_FALSE(&next != &c && sameRow && at.x == cells.x + cells.width)
            << Name(dialog) << ": \"" << c.text << "\" runs into the text after it";
      }
    }
  }
}

TEST(TemplateFit, EveryTextOfTheEditorsDialogsShowsWhole) {
  for (const ui::DialogTemplate& dialog : editor::EditorResourceTable().dialogs) ExpectTextsShowWhole(dialog);
}

TEST(TemplateFit, EveryTextOfTheInstallersDialogsShowsWhole) {
  ui::Module library = setupkit::LoadDialogLibrary();
  int found = 0;
  for (int id = 1; id <= 10000; ++id) {
    if (const ui::DialogTemplate* dialog = ui::FindDialogTemplate(library, id)) {
      ++found;
      ExpectTextsShowWhole(*dialog);
    }
  }
  EXPECT_GT(found, 5);
}

TEST(TemplateFit, TheSearchProgressShowsItsLongestTexts) {
  // With every kind asked for, FINDINFO says this after "Search for:".
  const std::string longest = "Objects with Global, Virtual Path, Browse, File Access Control";
  for (const ui::ControlTemplate& c : editor::kFindInfoControls) {
    if (c.id == editor::ids::kSearchFor) {
      EXPECT_TRUE(Fits(c.kind, longest, ToCells(c.rect)));
    }
    if (c.id == editor::ids::kSearchObjects || c.id == editor::ids::kSearchDirectories) {
      EXPECT_GE(ToCells(c.rect).width, 10) << "a count of ten digits";
    }
  }
}

}  // namespace
