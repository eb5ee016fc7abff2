// The headless driver: a renderer that answers dialogs, message boxes and
// file choosers from a script and records everything the administrator
// would have seen, so that a test reads like the session it stands for.
//
//   ui::HeadlessDriver driver;
//   ui::ScopedRenderer use(&driver);
//   driver.Expect("EDITSECURITY")
//       .Select(1003, "Redirect-to")
//       .Type(1042, "http://example.com/")
//       .Click(1008)
//       .Close(1);
//   driver.AnswerMessageBox(ui::kIdYes, "Are you sure");
//   ... run the command ...
//   EXPECT_EQ(driver.MessageBoxes().size(), 1u);
//
// Dialogs: each opening dialog takes the first unused section expected for
// its name (names compare without regard to case), so nested and repeated
// dialogs each find their own. Once the dialog is shown the driver handles
// every waiting message, then runs the section's steps one by one, handling
// the messages each step caused (posted notifications included) before the
// next. When the steps are used up and the dialog is still open, it keeps
// servicing messages (a worker thread may still be talking to it) until the
// dialog ends or nothing arrives for the idle time-out; then it records a
// problem and cancels the dialog (Cancel command, and EndDialog(-1) if that
// does not end it). A dialog without a section is handled the same way.
//
// Message boxes: a box is answered by the next step of the innermost open
// dialog's section when that step is a message-box answer whose pattern
// matches; else by the first matching answer of the general list
// (AnswerMessageBox); else with its default button, recorded as a problem.
// A pattern matches the box's text ignoring case: as a glob when it holds
// '*' or '?', otherwise as a substring; an empty pattern matches any text.
// File choosers are answered the same way (their answers have no pattern).
//
// A step that cannot be done (a missing, disabled or hidden control, an item
// that is not there, an answer that fits no button) is recorded as a problem
// and skipped. Records may be read at any time, from any thread.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ui/input.h"
#include "ui/renderer.h"
#include "ui/types.h"

namespace ui {

enum class StepKind {
  Type,         // id, text
  Select,       // id, text (or index when byIndex)
  SelectMany,   // id, texts (or indexes)
  DoubleClick,  // id, text (or index)
  Click,        // id
  Check,        // id, state: clicks (at most 3 times) until the box shows it
  Focus,        // id
  Key,          // key
  MessageBox,   // result, text = pattern
  FileChoice,   // text = path; cancel
  Wait,         // services messages until the dialog ends itself (idle time-out applies)
  Close,        // id: clicks that button (0: the close box); the dialog should end
  Call,         // call(dialog): test code run as a step
};

struct ScriptStep {
  StepKind kind = StepKind::Click;
  int id = 0;
  std::string text;
  bool byIndex = false;
  int index = -1;
  std::vector<std::string> texts;
  std::vector<int> indexes;
  int state = 0;
  int result = 0;
  bool cancel = false;
  DialogKey key = DialogKey::Enter;
  std::function<void(Hwnd)> call;
  int line = 0;  // answer-script line, 0 when built in code
};

// The steps expected for one opening of a dialog. Built with the chained
// calls below (each appends a step).
struct DialogScript {
  std::string name;
  std::vector<ScriptStep> steps;

  DialogScript& Type(int id, const std::string& text);
  DialogScript& Select(int id, const std::string& text);
  DialogScript& SelectIndex(int id, int index);
  DialogScript& SelectMany(int id, const std::vector<std::string>& texts);
  DialogScript& SelectManyIndexes(int id, const std::vector<int>& indexes);
  DialogScript& DoubleClick(int id, const std::string& text);
  DialogScript& Click(int id);
  DialogScript& Check(int id, int state);
  DialogScript& Focus(int id);
  DialogScript& Press(DialogKey key);
  DialogScript& AnswerMessageBox(int result, const std::string& pattern = "");
  DialogScript& ChooseFile(const std::string& path);
  DialogScript& CancelFileChooser();
  DialogScript& Wait();
  DialogScript& Close(int buttonId);
  DialogScript& CloseBox();
  DialogScript& Do(std::function<void(Hwnd dialog)> call);
};

struct MessageBoxRecord {
  std::string dialog;  // innermost open dialog's name, "" when none
  std::string title;
  std::string text;
  MessageBoxIcon icon = MessageBoxIcon::None;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  int defaultButton = 1;
  int result = 0;
  bool scripted = false;  // answered by the script, not by default
};

struct DialogRecord {
  std::string name;
  bool shown = false;  // false: ended during its set-up
  intptr_t result = 0;
};

struct HelpRecord {
  std::string file;
  uint32_t command = 0;
  uintptr_t context = 0;
};

struct FileChooserRecord {
  FileChooserRequest request;
  bool chosen = false;
  std::string path;
};

// Passed to the dialog hook: when a dialog has been shown (step -1), after
// each of its steps (step 0, 1, ...), and when it has ended (ended true; the
// window still exists and can be inspected).
struct DialogEvent {
  Hwnd dialog = Hwnd::None;
  std::string name;
  int step = -1;
  bool ended = false;
};

class HeadlessDriver : public Renderer {
 public:
  HeadlessDriver() = default;
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  // Scripting. References stay valid for the driver's life.
  DialogScript& Expect(const std::string& dialogName);
  void AnswerMessageBox(int result, const std::string& pattern = "");
  void AnswerFileChooser(const std::string& path);
  void CancelFileChooser();
  // A general answer as a step (StepKind::MessageBox or FileChoice), keeping
  // its script line for reports.
  void AddAnswer(const ScriptStep& step);
  // How long a dialog may stay idle with no steps left (default 5000 ms).
  void SetIdleTimeout(int milliseconds);
  void SetDialogHook(std::function<void(const DialogEvent&)> hook);

  // Records, in the order they happened.
  std::vector<MessageBoxRecord> MessageBoxes() const;
  std::vector<DialogRecord> Dialogs() const;
  std::vector<std::string> Cursors() const;  // CursorName of each change
  std::vector<HelpRecord> HelpRequests() const;
  std::vector<FileChooserRecord> FileChoosers() const;
  // Everything that did not go as scripted: unscripted dialogs and boxes,
  // steps that could not be done, dialogs left open, unused sections/answers
  // (listed by UnusedScript).
  std::vector<std::string> Problems() const;
  std::vector<std::string> UnusedScript() const;
  // One line per event, for logs and one-shot runs.
  std::vector<std::string> Transcript() const;

  // Renderer.
  void DialogCreated(Hwnd dialog) override;
  void DialogShown(Hwnd dialog) override;
  void RunModal(Hwnd dialog) override;
  void DialogDestroyed(Hwnd dialog, intptr_t result) override;
  int ShowMessageBox(const MessageBoxRequest& request) override;
  void CursorChanged(Cursor cursor) override;
  bool Help(const HelpRequest& request) override;
  bool ChooseFileToOpen(const FileChooserRequest& request, std::string* path) override;

 protected:
  // A dialog that has no steps left (or had none) and stays open with
  // nothing arriving for the idle time-out. By default a problem is
  // recorded and the dialog cancelled; a driver for unattended runs may end
  // the run instead. The dialog is ended with -1 afterwards if it is still
  // open.
  virtual void LeftOpen(Hwnd dialog, const std::string& name);
  // The texts of the dialog's visible static controls, in template order,
  // joined by blanks: what a person reads in it below its title.
  static std::string DialogText(Hwnd dialog);

 private:
  struct Section {
    DialogScript script;
    bool taken = false;
    size_t next = 0;  // next step to run
  };
  struct Active {
    Hwnd dialog;
    std::string name;
    Section* section;  // nullptr: not scripted
    size_t record = 0;  // index into dialogs_
  };
  struct Answer {
    ScriptStep step;
    bool used = false;
  };

  void RunSteps(Active& active);
  bool RunStep(Active& active, const ScriptStep& step);
  void Idle(Active& active);
  void Problem(const std::string& text);
  void Log(const std::string& text);
  const ScriptStep* TakeAnswer(StepKind kind, const std::string& text);
  Active* Innermost();

  mutable std::recursive_mutex mutex_;
  std::deque<Section> sections_;
  std::deque<Answer> answers_;
  std::vector<Active> active_;
  std::function<void(const DialogEvent&)> hook_;
  int idleTimeoutMs_ = 5000;
  std::vector<MessageBoxRecord> boxes_;
  std::vector<DialogRecord> dialogs_;
  std::vector<std::string> cursors_;
  std::vector<HelpRecord> help_;
  std::vector<FileChooserRecord> files_;
  std::vector<std::string> problems_;
  std::vector<std::string> transcript_;
};

}  // namespace ui
