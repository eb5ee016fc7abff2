// Answer scripts: the headless driver's script as text, for one-shot runs.
//
//   # comments and blank lines are ignored
//   timeout 10000                 idle time-out of a dialog, in ms
//   msgbox yes "Are you sure"     general answers (outside any dialog section)
//   dialog EDITSECURITY           a section: the next opening of this dialog
//     select 1003 "Redirect-to"   pick an item by text ...
//     select 1007 #0              ... or by index (unquoted #N)
//     set 1042 "http://x/"        type into an edit or editable combo
//     selectmany 1050 #0 #2       select exactly these list items
//     dblclick 1060 #0            double-click a list item
//     click 1008                  click a button (check boxes toggle/cycle)
//     check 1014 2                click until the box shows 0/1/2
//     focus 1058
//     key enter                   enter | escape | f1 (help on the focused control)
//     msgbox no "delete this"     answer to a box raised by the steps above
//     file "C:\a\b.sac"           answer a file chooser; `file cancel` cancels
//     wait                        let the dialog end by itself
//     close 1                     click the closing button; `close` alone: the close box
//   end                           (optional) back to general lines
//
// Control ids are numbers, or `ok` (1) and `cancel` (2). Message-box results
// are ok, cancel, yes, no. Texts are single words or "quoted" with \" \\ \t
// \n escapes. Text patterns are as described in ui/headless.h.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "ui/headless.h"

namespace ui {

struct ScriptError {
  int line = 0;  // 1-based; 0 when the file could not be read
  std::string message;
};

// Parses the whole script; on success adds its sections and answers to the
// driver and returns true. On the first malformed line returns false with
// its line number and what is wrong, and leaves the driver unchanged.
bool ParseAnswerScript(std::string_view text, HeadlessDriver* driver, ScriptError* error);

// Reads the script from a native file path and parses it. A script is at
// most 1 MiB; a longer one (or an endless device) is refused at line 0.
constexpr size_t kMaxAnswerScriptBytes = 1u << 20;
bool LoadAnswerScript(const char* nativePath, HeadlessDriver* driver, ScriptError* error);

// "line 12: unknown command `clik`" (or the message alone for line 0).
std::string FormatScriptError(const ScriptError& error);

}  // namespace ui
