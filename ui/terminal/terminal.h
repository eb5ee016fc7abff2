// The terminal renderer: dialogs, message boxes, help, the file chooser and
// cursors on the FINAL CUT widget toolkit, for people working in a terminal
// (over ssh, say).
//
//   ui::terminal::Application app(argv[0]);     // the terminal, its loop
//   MainWindow main(&app);                       // the host's own widgets
//   finalcut::FWidget::setMainWidget(&main);
//   ui::terminal::TerminalRenderer renderer(&main);
//   ui::ScopedRenderer use(&renderer);
//   main.show();
//   return app.exec();
//
// FINAL CUT runs the event loop; on every pass of it the renderer services
// the thread's queue (posted and sent messages, timers), so dialog
// procedures, the host's window and workers talking to them by SendMessage
// all run as under the original's message loop. A modal dialog is a nested
// FINAL CUT loop that ends when the dialog has been ended.
//
// Everything here runs on the thread that made the Application; a message
// box, help request or file chooser asked for on another thread is carried
// to it and waited for.
#pragma once
#include "ui/terminal/finalcut.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/renderer.h"
#include "ui/types.h"

namespace ui::terminal {

class TerminalRenderer;

// FINAL CUT's application object. It is given only the program's name:
// FINAL CUT's own options are not the program's. `service` is called on
// every pass of the loop.
class Application : public finalcut::FApplication {
 public:
  explicit Application(const char* programName);
  ~Application() override;

  void SetService(std::function<void()> service) { service_ = std::move(service); }

 protected:
  void processExternalUserEvent() override;

 private:
  std::function<void()> service_;
  const void* lookedAfter_ = nullptr;  // the colour theme given our look
};

class DialogView;

class TerminalRenderer : public Renderer {
 public:
  // `desk`: the widget that dialogs and message boxes are shown over (the
  // application's main widget). The renderer hooks itself into the
  // application's loop.
  TerminalRenderer(Application* app, finalcut::FWidget* desk);
  ~TerminalRenderer() override;
  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  void DialogCreated(Hwnd dialog) override;
  void DialogShown(Hwnd dialog) override;
  void RunModal(Hwnd dialog) override;
  void DialogDestroyed(Hwnd dialog, intptr_t result) override;
  void WindowChanged(Hwnd window) override;
  void Repaint(Hwnd window) override;
  void MenuChanged(Menu menu) override;
  int ShowMessageBox(const MessageBoxRequest& request) override;
  void CursorChanged(Cursor cursor) override;
  bool Help(const HelpRequest& request) override;
  bool ChooseFileToOpen(const FileChooserRequest& request, std::string* path) override;

  // One pass of servicing: the queue, the dialogs' screens, the ends of
  // modal loops. From the application's loop it waits a little for
  // messages (`wait`); after a user's action it does not.
  void Service(bool wait);

  // Told whenever a menu's items change (a host mirrors its menu bar).
  void SetMenuListener(std::function<void(Menu)> listener) { menuListener_ = std::move(listener); }
  // Told when the first modal window opens and when the last one closes, so
  // that a host can lock its own widgets meanwhile.
  void SetModalListener(std::function<void(bool modal)> listener) {
    modalListener_ = std::move(listener);
  }
  // Whether a dialog, message box, help window or chooser is open.
  bool InModal() const { return !loops_.empty(); }

  finalcut::FWidget* desk() const { return desk_; }
  // The desk may be given once it exists (a host's main window that itself
  // needs the renderer).
  void SetDesk(finalcut::FWidget* desk) { desk_ = desk; }
  // Whether the dialog is the innermost open window (the one that may take
  // the keyboard).
  bool IsActive(const DialogView* view) const;
  // The widget new windows belong to: the innermost open dialog, or the desk.
  finalcut::FWidget* TopWindow() const;

  // Redraws the screen now (work that runs without returning to the loop
  // still shows what it changed).
  void Flush();

 private:
  struct Loop {
    Hwnd dialog = Hwnd::None;  // None: a message box, help window or chooser
    DialogView* view = nullptr;
    bool ending = false;
  };
  DialogView* Find(Hwnd dialog) const;
  void PushLoop(const Loop& loop);
  void PopLoop();
  void EndFinishedLoops();
  bool OnUiThread() const;
  int ShowMessageBoxHere(const MessageBoxRequest& request);
  bool HelpHere(const HelpRequest& request);
  bool ChooseHere(const FileChooserRequest& request, std::string* path);
  void ShowCursorHere(Cursor cursor);
  static LResult CarrierProc(Hwnd window, uint32_t message, WParam wParam, LParam lParam);

  Application* app_;
  finalcut::FWidget* desk_;
  std::vector<std::unique_ptr<DialogView>> views_;
  std::vector<Loop> loops_;
  std::function<void(Menu)> menuListener_;
  std::function<void(bool)> modalListener_;
  Hwnd carrier_ = Hwnd::None;  // carries services asked for on other threads
  // The wait cursor, owned by the window it shows over; null once that
  // window has taken it along.
  finalcut::FBusyIndicator* busy_ = nullptr;
  int serviceDepth_ = 0;
};

// The chooser's answer in the system's path form, for a native path the
// terminal chooser gave.
std::string ShownPath(const std::string& native);

}  // namespace ui::terminal
