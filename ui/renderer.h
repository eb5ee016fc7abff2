// The renderer: what shows dialogs and carries the services. Chosen once at
// start-up (the headless driver for tests and scripts, a terminal renderer
// for people); nothing above ui/ knows which one runs.
//
// Every callback is made on the thread that owns the dialog or asked for
// the service.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/types.h"

namespace ui {

enum class MessageBoxIcon { None, Error, Question, Warning, Information };
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct MessageBoxRequest {
  Hwnd owner = Hwnd::None;
  std::string title;
  std::string text;
  MessageBoxIcon icon = MessageBoxIcon::None;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  int defaultButton = 1;  // 1..3, counted in the button order above
};

struct HelpRequest {
  Hwnd owner = Hwnd::None;
  std::string file;
  uint32_t command = 0;  // kHelpContext, kHelpContextPopup, kHelpQuit
  uintptr_t context = 0;
};

struct FileFilter {
  std::string description;
  std::string pattern;
};

struct FileChooserRequest {
  Hwnd owner = Hwnd::None;
  std::string title;
  std::string initialDirectory;
  std::string initialFile;
  std::vector<FileFilter> filters;
  int filterIndex = 1;
  std::string defaultExtension;
  uint32_t flags = 0;
};

class Renderer {
 public:
  virtual ~Renderer() = default;

  // A dialog and its controls exist and kWmInitDialog comes next. Always
  // paired with DialogDestroyed.
  virtual void DialogCreated(Hwnd /*dialog*/) {}
  // The dialog has been set up (kWmInitDialog handled without EndDialog) and
  // is to be shown; RunModal follows. A dialog ended during its set-up is
  // never shown.
  virtual void DialogShown(Hwnd /*dialog*/) {}
  // Runs the dialog's modal loop: returns once IsDialogEnded(dialog). It
  // services the queue with PumpMessages (and WaitMessage when idle).
  virtual void RunModal(Hwnd dialog) = 0;
  // The modal loop has ended with `result`; the dialog and its controls still
  // exist (and can be inspected) and are destroyed right after.
  virtual void DialogDestroyed(Hwnd /*dialog*/, intptr_t /*result*/) {}
  // A shown dialog or one of its controls changed state (text, enabled,
  // visible, check, items, selection, title, default button).
  virtual void WindowChanged(Hwnd /*window*/) {}
  // Draw the window's dialog now (UpdateWindow), without running the loop.
  virtual void Repaint(Hwnd /*window*/) {}
  // A menu's items or states changed.
  virtual void MenuChanged(Menu /*menu*/) {}

  // Returns the chosen button's result (kIdOk, kIdCancel, kIdYes, kIdNo).
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  virtual void CursorChanged(Cursor /*cursor*/) {}
  virtual bool Help(const HelpRequest& /*request*/) { return true; }
  // True with the chosen full path, false when cancelled.
  virtual bool ChooseFileToOpen(const FileChooserRequest& request, std::string* path) = 0;
};

// Installs the renderer for the whole process (nullptr: none; dialogs and
// message boxes then fail with LastError 1459). Returns the previous one.
Renderer* SetRenderer(Renderer* renderer);
Renderer* GetRenderer();

// Installs a renderer for a scope and puts the previous one back.
class ScopedRenderer {
 public:
  explicit ScopedRenderer(Renderer* renderer) : previous_(SetRenderer(renderer)) {}
  ~ScopedRenderer() { SetRenderer(previous_); }
  ScopedRenderer(const ScopedRenderer&) = delete;
  ScopedRenderer& operator=(const ScopedRenderer&) = delete;

 private:
  Renderer* previous_;
};

}  // namespace ui
