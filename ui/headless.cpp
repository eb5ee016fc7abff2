// The headless driver: scripted answers and a record of the session.
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "include/nocase.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "ui/inspect.h"
#include "ui/internal.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/window.h"

namespace ui {
namespace {

bool GlobMatch(const char* p, const char* t) {
  // Iterative glob with one backtrack point: '*' any run, '?' one character.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*t != '\0') {
    if (*p == '*') {
      star = p++;
      resume = t;
    } else if (*p == '?' || FoldCase(*p) == FoldCase(*t)) {
      ++p;
      ++t;
    } else if (star != nullptr) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

bool Matches(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return true;
  if (pattern.find_first_of("*?") != std::string::npos)
    return GlobMatch(pattern.c_str(), text.c_str());
  return ContainsNoCase(text, pattern);
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* IconName(MessageBoxIcon i) {
  switch (i) {
    case MessageBoxIcon::Error: return "error";
    case MessageBoxIcon::Question: return "question";
    case MessageBoxIcon::Warning: return "warning";
    case MessageBoxIcon::Information: return "information";
    case MessageBoxIcon::None: break;
  }
  return "none";
}

std::vector<int> ResultsOf(MessageBoxButtons b) {
  switch (b) {
    case MessageBoxButtons::Ok: return {kIdOk};
    case MessageBoxButtons::OkCancel: return {kIdOk, kIdCancel};
    case MessageBoxButtons::YesNo: return {kIdYes, kIdNo};
    case MessageBoxButtons::YesNoCancel: return {kIdYes, kIdNo, kIdCancel};
  }
  return {kIdOk};
}

const char* ButtonsName(MessageBoxButtons b) {
  switch (b) {
    case MessageBoxButtons::Ok: return "ok";
    case MessageBoxButtons::OkCancel: return "ok/cancel";
    case MessageBoxButtons::YesNo: return "yes/no";
    case MessageBoxButtons::YesNoCancel: return "yes/no/cancel";
  }
  return "ok";
}

const char* ResultName(int r) {
  switch (r) {
    case kIdOk: return "ok";
    case kIdCancel: return "cancel";
    case kIdYes: return "yes";
    case kIdNo: return "no";
  }
  return "?";
}

std::string Where(const ScriptStep& s) {
  return s.line > 0 ? "line " + std::to_string(s.line) + ": " : "";
}

std::string Describe(const ScriptStep& s) {
  auto target = [&] { return s.byIndex ? "#" + std::to_string(s.index) : Quote(s.text); };
  switch (s.kind) {
    case StepKind::Type: return "set " + std::to_string(s.id) + " " + Quote(s.text);
    case StepKind::Select: return "select " + std::to_string(s.id) + " " + target();
    case StepKind::SelectMany: {
      std::string out = "selectmany " + std::to_string(s.id);
      for (int i : s.indexes) out += " #" + std::to_string(i);
      for (const std::string& t : s.texts) out += " " + Quote(t);
      return out;
    }
    case StepKind::DoubleClick: return "dblclick " + std::to_string(s.id) + " " + target();
    case StepKind::Click: return "click " + std::to_string(s.id);
    case StepKind::Check: return "check " + std::to_string(s.id) + " " + std::to_string(s.state);
    case StepKind::Focus: return "focus " + std::to_string(s.id);
    case StepKind::Key:
      return s.key == DialogKey::Enter    ? "key enter"
             : s.key == DialogKey::Escape ? "key escape"
                                          : "key f1";
    case StepKind::MessageBox:
      return std::string("msgbox ") + ResultName(s.result) +
             (s.text.empty() ? "" : " " + Quote(s.text));
    case StepKind::FileChoice: return s.cancel ? "file cancel" : "file " + Quote(s.text);
    case StepKind::Wait: return "wait";
    case StepKind::Close: return s.id == 0 ? "close" : "close " + std::to_string(s.id);
    case StepKind::Call: return "(test code)";
  }
  return "?";
}

ScriptStep Step(StepKind kind, int id) {
  ScriptStep s;
  s.kind = kind;
  s.id = id;
  return s;
}

}  // namespace

// Building scripts.
DialogScript& DialogScript::Type(int id, const std::string& text) {
  ScriptStep s = Step(StepKind::Type, id);
  s.text = text;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::Select(int id, const std::string& text) {
  ScriptStep s = Step(StepKind::Select, id);
  s.text = text;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::SelectIndex(int id, int index) {
  ScriptStep s = Step(StepKind::Select, id);
  s.byIndex = true;
  s.index = index;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::SelectMany(int id, const std::vector<std::string>& texts) {
  ScriptStep s = Step(StepKind::SelectMany, id);
  s.texts = texts;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::SelectManyIndexes(int id, const std::vector<int>& indexes) {
  ScriptStep s = Step(StepKind::SelectMany, id);
  s.indexes = indexes;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::DoubleClick(int id, const std::string& text) {
  ScriptStep s = Step(StepKind::DoubleClick, id);
  s.text = text;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::Click(int id) {
  steps.push_back(Step(StepKind::Click, id));
  return *this;
}
DialogScript& DialogScript::Check(int id, int state) {
  ScriptStep s = Step(StepKind::Check, id);
  s.state = state;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::Focus(int id) {
  steps.push_back(Step(StepKind::Focus, id));
  return *this;
}
DialogScript& DialogScript::Press(DialogKey key) {
  ScriptStep s = Step(StepKind::Key, 0);
  s.key = key;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::AnswerMessageBox(int result, const std::string& pattern) {
  ScriptStep s = Step(StepKind::MessageBox, 0);
  s.result = result;
  s.text = pattern;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::ChooseFile(const std::string& path) {
  ScriptStep s = Step(StepKind::FileChoice, 0);
  s.text = path;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::CancelFileChooser() {
  ScriptStep s = Step(StepKind::FileChoice, 0);
  s.cancel = true;
  steps.push_back(s);
  return *this;
}
DialogScript& DialogScript::Wait() {
  steps.push_back(Step(StepKind::Wait, 0));
  return *this;
}
DialogScript& DialogScript::Close(int buttonId) {
  steps.push_back(Step(StepKind::Close, buttonId));
  return *this;
}
DialogScript& DialogScript::CloseBox() { return Close(0); }
DialogScript& DialogScript::Do(std::function<void(Hwnd)> call) {
  ScriptStep s = Step(StepKind::Call, 0);
  s.call = std::move(call);
  steps.push_back(s);
  return *this;
}

// Scripting the driver.
DialogScript& HeadlessDriver::Expect(const std::string& dialogName) {
  std::lock_guard lock(mutex_);
  sections_.push_back({});
  sections_.back().script.name = dialogName;
  return sections_.back().script;
}

void HeadlessDriver::AnswerMessageBox(int result, const std::string& pattern) {
  std::lock_guard lock(mutex_);
  ScriptStep s = Step(StepKind::MessageBox, 0);
  s.result = result;
  s.text = pattern;
  answers_.push_back({s});
}

void HeadlessDriver::AnswerFileChooser(const std::string& path) {
  std::lock_guard lock(mutex_);
  ScriptStep s = Step(StepKind::FileChoice, 0);
  s.text = path;
  answers_.push_back({s});
}

void HeadlessDriver::CancelFileChooser() {
  std::lock_guard lock(mutex_);
  ScriptStep s = Step(StepKind::FileChoice, 0);
  s.cancel = true;
  answers_.push_back({s});
}

void HeadlessDriver::AddAnswer(const ScriptStep& step) {
  std::lock_guard lock(mutex_);
  answers_.push_back({step});
}

void HeadlessDriver::SetIdleTimeout(int milliseconds) {
  std::lock_guard lock(mutex_);
  idleTimeoutMs_ = milliseconds < 0 ? 0 : milliseconds;
}

void HeadlessDriver::SetDialogHook(std::function<void(const DialogEvent&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Records.
std::vector<MessageBoxRecord> HeadlessDriver::MessageBoxes() const {
  std::lock_guard lock(mutex_);
  return boxes_;
}
std::vector<DialogRecord> HeadlessDriver::Dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}
std::vector<std::string> HeadlessDriver::Cursors() const {
  std::lock_guard lock(mutex_);
  return cursors_;
}
std::vector<HelpRecord> HeadlessDriver::HelpRequests() const {
  std::lock_guard lock(mutex_);
  return help_;
}
std::vector<FileChooserRecord> HeadlessDriver::FileChoosers() const {
  std::lock_guard lock(mutex_);
  return files_;
}
std::vector<std::string> HeadlessDriver::Problems() const {
  std::lock_guard lock(mutex_);
  return problems_;
}
std::vector<std::string> HeadlessDriver::Transcript() const {
  std::lock_guard lock(mutex_);
  return transcript_;
}

std::vector<std::string> HeadlessDriver::UnusedScript() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Section& s : sections_) {
    if (!s.taken) {
      out.push_back("dialog " + s.script.name + " never opened");
      continue;
    }
    for (size_t i = s.next; i < s.script.steps.size(); ++i) {
      out.push_back(Where(s.script.steps[i]) + "dialog " + s.script.name + ": " +
                    Describe(s.script.steps[i]) + " not used");
    }
  }
  for (const Answer& a : answers_) {
    if (!a.used) out.push_back(Where(a.step) + Describe(a.step) + " not used");
  }
  return out;
}

void HeadlessDriver::Problem(const std::string& text) {
  std::lock_guard lock(mutex_);
  problems_.push_back(text);
  transcript_.push_back("problem: " + text);
}

void HeadlessDriver::Log(const std::string& text) {
  std::lock_guard lock(mutex_);
  transcript_.push_back(text);
}

HeadlessDriver::Active* HeadlessDriver::Innermost() {
  return active_.empty() ? nullptr : &active_.back();
}

// The answer for a box or chooser: the innermost dialog's next step when it
// is one that fits, else the first fitting general answer.
const ScriptStep* HeadlessDriver::TakeAnswer(StepKind kind, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (Active* a = Innermost(); a != nullptr && a->section != nullptr) {
    Section& s = *a->section;
    if (s.next < s.script.steps.size()) {
      const ScriptStep& step = s.script.steps[s.next];
      if (step.kind == kind && (kind != StepKind::MessageBox || Matches(step.text, text))) {
        ++s.next;
        return &step;
      }
    }
  }
  for (Answer& answer : answers_) {
    if (!answer.used && answer.step.kind == kind &&
        (kind != StepKind::MessageBox || Matches(answer.step.text, text))) {
      answer.used = true;
      return &answer.step;
    }
  }
  return nullptr;
}

// Renderer.
void HeadlessDriver::DialogCreated(Hwnd dialog) {
  char name[256];
  GetDialogName(dialog, name, sizeof name);
  std::lock_guard lock(mutex_);
  Section* section = nullptr;
  for (Section& s : sections_) {
    if (!s.taken && EqualNoCase(s.script.name, name)) {
      s.taken = true;
      section = &s;
      break;
    }
  }
  dialogs_.push_back({name, false, 0});
  active_.push_back({dialog, name, section, dialogs_.size() - 1});
}

void HeadlessDriver::DialogShown(Hwnd dialog) {
  char title[512];
  GetWindowText(dialog, title, sizeof title);
  std::string name;
  bool scripted = false;
  {
    std::lock_guard lock(mutex_);
    for (Active& a : active_) {
      if (a.dialog == dialog) {
        name = a.name;
        scripted = a.section != nullptr;
        dialogs_[a.record].shown = true;
      }
    }
  }
  Log("dialog " + name + " " + Quote(title));
  if (!scripted) Problem("dialog " + name + " is not in the script");
}

void HeadlessDriver::RunModal(Hwnd dialog) {
  Section* section = nullptr;
  std::string name;
  std::function<void(const DialogEvent&)> hook;
  {
    std::lock_guard lock(mutex_);
    for (Active& a : active_) {
      if (a.dialog == dialog) {
        section = a.section;
        name = a.name;
      }
    }
    hook = hook_;
  }
  PumpMessages();
  if (hook && !IsDialogEnded(dialog)) hook({dialog, name, -1, false});
  int stepNumber = 0;
  while (!IsDialogEnded(dialog)) {
    const ScriptStep* step = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (section != nullptr && section->next < section->script.steps.size()) {
        step = &section->script.steps[section->next++];
      }
    }
    if (step == nullptr) break;
    Active here{dialog, name, section};
    RunStep(here, *step);
    PumpMessages();
    if (hook && !IsDialogEnded(dialog)) hook({dialog, name, stepNumber, false});
    ++stepNumber;
  }
  if (!IsDialogEnded(dialog)) {
    Active here{dialog, name, section};
    Idle(here);
  }
  // A dialog that ended of itself before its turn came (a fast worker's
  // progress box) has done what a wait for it asks.
  std::lock_guard lock(mutex_);
  while (section != nullptr && section->next < section->script.steps.size() &&
         section->script.steps[section->next].kind == StepKind::Wait) {
    ++section->next;
  }
}

void HeadlessDriver::DialogDestroyed(Hwnd dialog, intptr_t result) {
  std::function<void(const DialogEvent&)> hook;
  std::string name;
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
    for (auto it = active_.rbegin(); it != active_.rend(); ++it) {
      if (it->dialog == dialog) {
        name = it->name;
        dialogs_[it->record].result = result;
        shown = dialogs_[it->record].shown;
        break;
      }
    }
  }
  if (hook) hook({dialog, name, -1, true});
  Log((shown ? "end " : "end (not shown) ") + name + " -> " + std::to_string(result));
  std::lock_guard lock(mutex_);
  for (auto it = active_.begin(); it != active_.end(); ++it) {
    if (it->dialog == dialog) {
      active_.erase(it);
      break;
    }
  }
}

void HeadlessDriver::Idle(Active& active) {
  int timeout;
  {
    std::lock_guard lock(mutex_);
    timeout = idleTimeoutMs_;
  }
  while (!IsDialogEnded(active.dialog)) {
    if (PumpMessages()) continue;
    if (IsDialogEnded(active.dialog)) break;
    if (WaitMessage(timeout)) continue;
    LeftOpen(active.dialog, active.name);
    PumpMessages();
    if (!IsDialogEnded(active.dialog)) EndDialog(active.dialog, -1);
  }
}

std::string HeadlessDriver::DialogText(Hwnd dialog) {
  DialogInfo info;
  if (!GetDialogInfo(dialog, &info)) return "";
  std::string text;
  for (const ControlInfo& c : info.controls) {
    if (c.kind != ControlKind::Static || !c.visible || c.text.empty()) continue;
    // "&" marks a mnemonic; "&&" is one "&".
    std::string shown;
    for (size_t i = 0; i < c.text.size(); ++i) {
      if (c.text[i] == '&' && i + 1 < c.text.size()) ++i;
      shown += c.text[i];
    }
    text += (text.empty() ? "" : " ") + shown;
  }
  return text;
}

void HeadlessDriver::LeftOpen(Hwnd dialog, const std::string& name) {
  Problem("dialog " + name + " left open; cancelled");
  SendMessage(dialog, kWmCommand, MakeCommand(kIdCancel, kButtonClicked),
              ToParam(GetDlgItem(dialog, kIdCancel)));
}

bool HeadlessDriver::RunStep(Active& active, const ScriptStep& step) {
  Log("  " + Describe(step));
  Hwnd dialog = active.dialog;
  auto fail = [&](const std::string& why) {
    Problem(Where(step) + "dialog " + active.name + ": " + Describe(step) + ": " + why);
    return false;
  };
  auto control = [&](Hwnd* out) {
    *out = GetDlgItem(dialog, step.id);
    if (*out == Hwnd::None) return fail("no control " + std::to_string(step.id));
    return true;
  };
  auto indexOf = [&](Hwnd c, const std::string& text, int* index) {
    *index = FindItemExact(c, -1, text.c_str());
    if (*index < 0) return fail("no item " + Quote(text));
    return true;
  };
  Hwnd c = Hwnd::None;
  switch (step.kind) {
    case StepKind::Type:
      if (!control(&c)) return false;
      return UserTypeText(c, step.text.c_str()) ||
             fail("cannot type into this control (kind, disabled or hidden)");
    case StepKind::Select:
    case StepKind::DoubleClick: {
      if (!control(&c)) return false;
      int index = step.index;
      if (!step.byIndex && !indexOf(c, step.text, &index)) return false;
      bool ok =
          step.kind == StepKind::Select ? UserSelectItem(c, index) : UserDoubleClickItem(c, index);
      return ok || fail("cannot select that item (index, kind, disabled or hidden)");
    }
    case StepKind::SelectMany: {
      if (!control(&c)) return false;
      std::vector<int> indexes = step.indexes;
      for (const std::string& t : step.texts) {
        int index;
        if (!indexOf(c, t, &index)) return false;
        indexes.push_back(index);
      }
      return UserSelectItems(c, indexes) ||
             fail("cannot select these items (kind, disabled or hidden)");
    }
    case StepKind::Click:
      if (!control(&c)) return false;
      return UserClick(c) || fail("cannot click it (kind, disabled or hidden)");
    case StepKind::Check: {
      if (!control(&c)) return false;
      for (int i = 0; i < 3 && IsDlgButtonChecked(dialog, step.id) != step.state; ++i) {
        if (!UserClick(c)) return fail("cannot click it (disabled or hidden)");
        PumpMessages();
        if (IsDialogEnded(dialog) || !IsWindow(c)) return true;
      }
      if (IsDlgButtonChecked(dialog, step.id) != step.state)
        return fail("the box does not take that state");
      return true;
    }
    case StepKind::Focus:
      if (!control(&c)) return false;
      return UserFocus(c) || fail("cannot focus it (disabled or hidden)");
    case StepKind::Key:
      return UserPressKey(dialog, step.key) || fail("the button is disabled");
    case StepKind::MessageBox:
      return fail("no message box was shown");
    case StepKind::FileChoice:
      return fail("no file chooser was shown");
    case StepKind::Wait:
      Idle(active);
      return true;
    case StepKind::Close: {
      if (step.id == 0) {
        UserClose(dialog);
      } else {
        c = GetDlgItem(dialog, step.id);
        if (c == Hwnd::None) {
          // No such button: the command alone, as a key would send it.
          SendMessage(dialog, kWmCommand, MakeCommand(step.id, kButtonClicked), 0);
        } else if (!UserClick(c)) {
          return fail("cannot click it (disabled or hidden)");
        }
      }
      PumpMessages();
      return IsDialogEnded(dialog) || fail("the dialog did not end");
    }
    case StepKind::Call:
      if (step.call) step.call(dialog);
      return true;
  }
  return false;
}

int HeadlessDriver::ShowMessageBox(const MessageBoxRequest& request) {
  MessageBoxRecord record;
  record.title = request.title;
  record.text = request.text;
  record.icon = request.icon;
  record.buttons = request.buttons;
  record.defaultButton = request.defaultButton;
  std::vector<int> results = ResultsOf(request.buttons);
  int byDefault = results[static_cast<size_t>(request.defaultButton - 1) < results.size()
                              ? static_cast<size_t>(request.defaultButton - 1)
                              : 0];
  {
    std::lock_guard lock(mutex_);
    if (Active* a = Innermost()) record.dialog = a->name;
  }
  const ScriptStep* answer = TakeAnswer(StepKind::MessageBox, request.text);
  std::string problem;
  if (answer == nullptr) {
    record.result = byDefault;
    problem = "message box " + Quote(request.text) + " not in the script; answered " +
              ResultName(byDefault);
  } else if (std::find(results.begin(), results.end(), answer->result) == results.end()) {
    record.result = byDefault;
    problem = Where(*answer) + "message box " + Quote(request.text) + " has no " +
              ResultName(answer->result) + " button; answered " + ResultName(byDefault);
  } else {
    record.result = answer->result;
    record.scripted = true;
  }
  {
    std::lock_guard lock(mutex_);
    boxes_.push_back(record);
  }
  Log(std::string("msgbox ") + IconName(record.icon) + " " + ButtonsName(record.buttons) +
      " default " + std::to_string(record.defaultButton) + " " + Quote(record.title) + " " +
      Quote(record.text) + " -> " + ResultName(record.result));
  if (!problem.empty()) Problem(problem);
  return record.result;
}

void HeadlessDriver::CursorChanged(Cursor cursor) {
  char name[128];
  CursorName(cursor, name, sizeof name);
  {
    std::lock_guard lock(mutex_);
    cursors_.push_back(name);
  }
  Log(std::string("cursor ") + name);
}

bool HeadlessDriver::Help(const HelpRequest& request) {
  {
    std::lock_guard lock(mutex_);
    help_.push_back({request.file, request.command, request.context});
  }
  const char* command = request.command == kHelpContext        ? "context"
                        : request.command == kHelpContextPopup ? "popup"
                                                               : "quit";
  Log(std::string("help ") + command + " " + Quote(request.file) +
      (request.command == kHelpQuit ? "" : " " + std::to_string(request.context)));
  return true;
}

bool HeadlessDriver::ChooseFileToOpen(const FileChooserRequest& request, std::string* path) {
  const ScriptStep* answer = TakeAnswer(StepKind::FileChoice, "");
  FileChooserRecord record;
  record.request = request;
  if (answer != nullptr && !answer->cancel) {
    record.chosen = true;
    record.path = answer->text;
    *path = answer->text;
  }
  {
    std::lock_guard lock(mutex_);
    files_.push_back(record);
  }
  Log("file chooser " + Quote(request.title) + " in " + Quote(request.initialDirectory) + " -> " +
      (record.chosen ? Quote(record.path) : "cancel"));
  if (answer == nullptr)
    Problem("file chooser " + Quote(request.title) + " not in the script; cancelled");
  return record.chosen;
}

}  // namespace ui
