// The terminal renderer: the loop hook, dialogs' lives, and the services
// (message boxes, help, the file chooser, cursors).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/services.h"
#include "ui/terminal/dialog_view.h"
#include "ui/terminal/layout.h"
#include "ui/terminal/terminal.h"
#include "ui/window.h"

namespace ui::terminal {

namespace fc = finalcut;

namespace {

// FINAL CUT reads its options from the arguments it is given: it is given
// the program's name and no query of the terminal's font and title, whose
// late answers would otherwise be read as keys typed meanwhile.
int programArgc = 2;
std::string programName;
std::string noDataRequest = "--no-terminal-data-request";
char* programArgv[3] = {nullptr, nullptr, nullptr};

const int& ProgramArguments(const char* name) {
  programName = name != nullptr && *name != '\0' ? name : "vantoria";
  programArgv[0] = programName.data();
  programArgv[1] = noDataRequest.data();
  return programArgc;
}

// How long one pass of the loop waits for messages before FINAL CUT reads
// the keyboard again; and how long FINAL CUT waits for a key.
constexpr auto kServiceWait = std::chrono::milliseconds(8);
constexpr uint64_t kKeyWaitMicroseconds = 2000;

// Services asked for on another thread are carried to the renderer's one.
constexpr uint32_t kCarryMessageBox = kWmUser + 1;  // lParam: MessageBoxRequest*
constexpr uint32_t kCarryHelp = kWmUser + 2;        // lParam: HelpRequest*
// wParam: std::string*, lParam: FileChooserRequest*
constexpr uint32_t kCarryChooser = kWmUser + 3;
constexpr uint32_t kCarryCursor = kWmUser + 4;      // wParam: the cursor

std::thread::id uiThread;

fc::FString Text(const std::string& text) { return fc::FString{text}; }

const char* Headline(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Error: return "(X) Error";
    case MessageBoxIcon::Warning: return "/!\\ Warning";
    case MessageBoxIcon::Information: return "(i) Information";
    case MessageBoxIcon::Question: return "(?) Question";
    case MessageBoxIcon::None: break;
  }
  return "";
}

using Button = fc::FMessageBox::ButtonType;

// A message box as the original's: Escape answers Cancel where there is
// one, OK where OK is the only button, and nothing in a Yes/No box.
class MessageBoxView : public fc::FMessageBox {
 public:
  MessageBoxView(const std::string& title, const std::string& message, Button b1, Button b2,
                 Button b3, bool escapes, fc::FWidget* parent)
      : fc::FMessageBox(Text(title), Text(message), b1, b2, b3, parent), escapes_(escapes) {}

  void FocusButton(int number) { focus_ = number; }

  void onKeyPress(fc::FKeyEvent* event) override {
    fc::FKey key = event->key();
    if (!escapes_ && (key == fc::FKey::Escape || key == fc::FKey::Escape_mintty)) {
      event->accept();
      return;
    }
    fc::FMessageBox::onKeyPress(event);
  }

 protected:
  void initLayout() override {
    fc::FMessageBox::initLayout();
    int n = 0;
    for (auto* child : getChildren()) {
      auto* widget = dynamic_cast<fc::FButton*>(child);
      if (widget == nullptr) continue;
      if (++n == focus_) {
        widget->setFocus();
        setWindowFocusWidget(widget);
      }
    }
  }
  void onClose(fc::FCloseEvent* event) override {
    if (!escapes_) {
      event->ignore();
      return;
    }
    fc::FMessageBox::onClose(event);
  }

 private:
  bool escapes_;
  int focus_ = 1;
};

// The help window: the topic's text, or word that help is not installed.
class HelpWindow : public fc::FDialog {
 public:
  HelpWindow(const std::string& title, const std::string& text, fc::FWidget* parent)
      : fc::FDialog(parent) {
    setText(Text(title));
    setResizeable(false);
    setMinimizable(false);
    int termWidth = static_cast<int>(getDesktopWidth());
    int termHeight = static_cast<int>(getDesktopHeight());
    int width = std::min(76, termWidth);
    std::vector<std::string> lines = WrapText(text, width - 6, 0);
    // The text in its frame, a blank row, the button, a blank row; within
    // the frame of the window.
    int client = std::clamp(static_cast<int>(lines.size()) + 5, 6, std::max(6, termHeight - 3));
    int height = client + 3;
    setGeometry(fc::FPoint{std::max(1, (termWidth - width) / 2 + 1),
                           std::max(1, (termHeight - height) / 2 + 1)},
                fc::FSize{static_cast<size_t>(width), static_cast<size_t>(height)}, false);
    view_.setGeometry(fc::FPoint{1, 1},
                      fc::FSize{static_cast<size_t>(width - 2), static_cast<size_t>(client - 3)});
    std::string shown;
    for (size_t i = 0; i < lines.size(); ++i) shown += (i ? "\n" : "") + lines[i];
    view_.setText(Text(shown));
    close_.setGeometry(fc::FPoint{(width - 2) / 2 - 4, client - 1}, fc::FSize{10, 1});
    close_.setShadow(false);
    close_.addCallback("clicked", [this] { hide(); });
    close_.setFocus();
  }
  void onKeyPress(fc::FKeyEvent* event) override {
    fc::FKey key = event->key();
    if (key == fc::FKey::Escape || key == fc::FKey::Escape_mintty) {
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

// The wait cursor. Its window owns it (FINAL CUT deletes a widget's
// children with it, and a dialog or the desk may go before the renderer);
// the renderer's pointer to it is cleared whenever it goes.
class BusyIndicator : public fc::FBusyIndicator {
 public:
  BusyIndicator(fc::FWidget* over, fc::FBusyIndicator** holder)
      : fc::FBusyIndicator(over), holder_(holder) {
    *holder_ = this;
  }
  ~BusyIndicator() override {
    if (*holder_ == this) *holder_ = nullptr;
  }
  BusyIndicator(const BusyIndicator&) = delete;
  BusyIndicator& operator=(const BusyIndicator&) = delete;

 private:
  fc::FBusyIndicator** holder_;
};

}  // namespace

std::string ShownPath(const std::string& native) {
  char shown[platform::kMaxPath];
  uint32_t length = platform::DisplayPath(native.c_str(), shown, sizeof shown);
  if (length >= sizeof shown) return native;
  return shown;
}

Application::Application(const char* name) : fc::FApplication(ProgramArguments(name), programArgv) {
  fc::FKeyboard::setReadBlockingTime(kKeyWaitMicroseconds);
}

Application::~Application() = default;

void Application::processExternalUserEvent() {
  // A list's current line without the focus is drawn apart from one with
  // it (FINAL CUT's own colours differ only in the text's brightness), so
  // that the focused list shows at a glance. The theme is made once the
  // terminal is known, so it is changed here.
  const auto& theme = fc::FWidget::getColorTheme();
  if (theme && theme.get() != lookedAfter_) {
    lookedAfter_ = theme.get();
    theme->current_element_fg = fc::FColor::Black;
    theme->current_element_bg = fc::FColor::LightGray;
    redraw();  // what was drawn before in the old look
  }
  if (service_) service_();
}

TerminalRenderer::TerminalRenderer(Application* app, fc::FWidget* desk) : app_(app), desk_(desk) {
  uiThread = std::this_thread::get_id();
  carrier_ = CreateHostWindow("terminal renderer", &TerminalRenderer::CarrierProc,
                              reinterpret_cast<LParam>(this));
  if (app_ != nullptr) app_->SetService([this] { Service(true); });
}

TerminalRenderer::~TerminalRenderer() {
  if (app_ != nullptr) app_->SetService(nullptr);
  delete busy_;  // still there only while its window is
  views_.clear();
  if (carrier_ != Hwnd::None) DestroyWindow(carrier_);
}

LResult TerminalRenderer::CarrierProc(Hwnd window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kWmCreate) {
    SetWindowUserData(window, lParam);
    return 0;
  }
  auto* self = reinterpret_cast<TerminalRenderer*>(GetWindowUserData(window));
  if (self != nullptr) {
    switch (message) {
      case kCarryMessageBox:
        return self->ShowMessageBoxHere(*reinterpret_cast<const MessageBoxRequest*>(lParam));
      case kCarryHelp:
        return self->HelpHere(*reinterpret_cast<const HelpRequest*>(lParam)) ? 1 : 0;
      case kCarryChooser:
        return self->ChooseHere(*reinterpret_cast<const FileChooserRequest*>(lParam),
                                reinterpret_cast<std::string*>(wParam))
                   ? 1
                   : 0;
      case kCarryCursor:
        self->ShowCursorHere(static_cast<Cursor>(wParam));
        return 0;
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

bool TerminalRenderer::OnUiThread() const { return std::this_thread::get_id() == uiThread; }

DialogView* TerminalRenderer::Find(Hwnd dialog) const {
  for (const auto& v : views_) {
    if (v->hwnd() == dialog) return v.get();
  }
  return nullptr;
}

bool TerminalRenderer::IsActive(const DialogView* view) const {
  return !loops_.empty() && loops_.back().view == view;
}

fc::FWidget* TerminalRenderer::TopWindow() const {
  for (auto it = loops_.rbegin(); it != loops_.rend(); ++it) {
    if (it->view != nullptr) return it->view;
  }
  return desk_;
}

void TerminalRenderer::PushLoop(const Loop& loop) {
  bool first = loops_.empty();
  loops_.push_back(loop);
  if (first && modalListener_) modalListener_(true);
}

void TerminalRenderer::PopLoop() {
  if (!loops_.empty()) loops_.pop_back();
  if (loops_.empty() && modalListener_) modalListener_(false);
}

void TerminalRenderer::Service(bool wait) {
  ++serviceDepth_;
  auto deadline =
      std::chrono::steady_clock::now() + (wait ? kServiceWait : std::chrono::milliseconds(0));
  for (;;) {
    bool any = PumpMessages();
    for (size_t i = 0; i < views_.size(); ++i) {
      if (views_[i]->dirty()) views_[i]->Sync();
    }
    EndFinishedLoops();
    if (!wait || (!loops_.empty() && loops_.back().ending)) break;
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    if (!any) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
      if (!WaitMessage(static_cast<int>(std::max<long long>(left, 1)))) break;
    }
  }
  --serviceDepth_;
}

void TerminalRenderer::EndFinishedLoops() {
  // Only the innermost loop can end; an ended dialog under a message box
  // waits until the box is answered.
  if (loops_.empty()) return;
  Loop& top = loops_.back();
  if (top.dialog == Hwnd::None || top.ending || !IsDialogEnded(top.dialog)) return;
  top.ending = true;
  top.view->hide();
}

void TerminalRenderer::DialogCreated(Hwnd) {}

void TerminalRenderer::DialogShown(Hwnd dialog) {
  if (Find(dialog) != nullptr) return;
  views_.push_back(std::make_unique<DialogView>(this, dialog, desk_));
  views_.back()->Build();
}

void TerminalRenderer::RunModal(Hwnd dialog) {
  DialogView* view = Find(dialog);
  if (view == nullptr) return;
  PushLoop({dialog, view, false});
  // Now the innermost window, it takes the focus the model gives it.
  view->MarkDirty();
  view->Sync();
  view->setModal(true);
  // A modal FDialog runs a nested loop until it is hidden, which the loop
  // hook does once the dialog has been ended.
  view->show();
  view->setModal(false);
  PopLoop();
}

void TerminalRenderer::DialogDestroyed(Hwnd dialog, intptr_t) {
  auto it = std::find_if(views_.begin(), views_.end(),
                         [&](const auto& v) { return v->hwnd() == dialog; });
  if (it == views_.end()) return;
  if ((*it)->isShown()) (*it)->hide();
  views_.erase(it);
  if (desk_ != nullptr) desk_->redraw();
}

void TerminalRenderer::WindowChanged(Hwnd window) {
  if (!OnUiThread()) return;
  Hwnd dialog = IsDialog(window) ? window : GetParent(window);
  if (DialogView* view = Find(dialog)) view->MarkDirty();
}

void TerminalRenderer::Repaint(Hwnd window) {
  if (!OnUiThread()) return;
  Hwnd dialog = IsDialog(window) ? window : GetParent(window);
  DialogView* view = Find(dialog);
  if (view == nullptr) return;
  view->MarkDirty();
  view->Sync();
  Flush();
}

void TerminalRenderer::MenuChanged(Menu menu) {
  if (menuListener_ && OnUiThread()) menuListener_(menu);
}

int TerminalRenderer::ShowMessageBox(const MessageBoxRequest& request) {
  if (!OnUiThread())
    return static_cast<int>(
        SendMessage(carrier_, kCarryMessageBox, 0, reinterpret_cast<LParam>(&request)));
  return ShowMessageBoxHere(request);
}

int TerminalRenderer::ShowMessageBoxHere(const MessageBoxRequest& request) {
  Button b1 = Button::Ok, b2 = Button::Reject, b3 = Button::Reject;
  int escapeResult = kIdOk;
  switch (request.buttons) {
    case MessageBoxButtons::Ok: break;
    case MessageBoxButtons::OkCancel: b2 = Button::Cancel; escapeResult = kIdCancel; break;
    case MessageBoxButtons::YesNo: b1 = Button::Yes; b2 = Button::No; escapeResult = 0; break;
    case MessageBoxButtons::YesNoCancel:
      b1 = Button::Yes; b2 = Button::No; b3 = Button::Cancel; escapeResult = kIdCancel; break;
  }
  int termWidth = desk_ != nullptr ? static_cast<int>(desk_->getDesktopWidth()) : 80;
  std::string text;
  for (const std::string& line : WrapText(request.text, std::clamp(termWidth - 8, 20, 72), 0))
    text += (text.empty() ? "" : "\n") + line;
  MessageBoxView box(request.title, text, b1, b2, b3, escapeResult != 0, desk_);
  box.setHeadline(Text(Headline(request.icon)));
  box.FocusButton(request.defaultButton);
  PushLoop({Hwnd::None, nullptr, false});
  Button chosen = box.exec();
  PopLoop();
  switch (chosen) {
    case Button::Ok: return kIdOk;
    case Button::Cancel: return kIdCancel;
    case Button::Yes: return kIdYes;
    case Button::No: return kIdNo;
    default: break;
  }
  return escapeResult != 0 ? escapeResult : kIdNo;
}

void TerminalRenderer::CursorChanged(Cursor cursor) {
  if (!OnUiThread()) {
    PostMessage(carrier_, kCarryCursor, static_cast<WParam>(cursor), 0);
    return;
  }
  ShowCursorHere(cursor);
}

void TerminalRenderer::ShowCursorHere(Cursor cursor) {
  // The terminal has no mouse pointer of ours: the wait cursor shows as a
  // busy indicator, every other cursor as none.
  if (desk_ == nullptr) return;
  bool wait = cursor == LoadSystemCursor(SystemCursor::Wait);
  if (wait) {
    // Over the window that is working: the innermost one.
    fc::FWidget* over = TopWindow();
    if (busy_ && busy_->getParentWidget() != over) delete busy_;
    if (!busy_) new BusyIndicator(over, &busy_);
    if (!busy_->isRunning()) busy_->start();
    Flush();
  } else if (busy_ && busy_->isRunning()) {
    busy_->stop();
    Flush();
  }
}

bool TerminalRenderer::Help(const HelpRequest& request) {
  if (!OnUiThread())
    return SendMessage(carrier_, kCarryHelp, 0, reinterpret_cast<LParam>(&request)) != 0;
  return HelpHere(request);
}

bool TerminalRenderer::HelpHere(const HelpRequest& request) {
  if (request.command == kHelpQuit) return true;  // the help window closes with its own button
  std::string topicFile = HelpTextFile(request.file, request.context);
  std::string body;
  std::string text;
  if (platform::ReadWholeFile(topicFile.c_str(), &body)) {
    body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
    text = "Help topic " + std::to_string(request.context) + "\n\n" + body;
  } else {
    text = "Help is not installed.\n\nTopic " + std::to_string(request.context) + " of " +
           request.file + " has no help text file (" + topicFile + ").";
  }
  std::string base = request.file.substr(request.file.find_last_of("\\/") + 1);
  HelpWindow window((base.empty() ? std::string("Help") : base) + " - Help", text, desk_);
  PushLoop({Hwnd::None, nullptr, false});
  window.setModal(true);
  window.show();  // until it is closed
  window.setModal(false);
  PopLoop();
  return true;
}

bool TerminalRenderer::ChooseFileToOpen(const FileChooserRequest& request, std::string* path) {
  if (!OnUiThread())
    return SendMessage(carrier_, kCarryChooser, reinterpret_cast<WParam>(path),
                       reinterpret_cast<LParam>(&request)) != 0;
  return ChooseHere(request, path);
}

bool TerminalRenderer::ChooseHere(const FileChooserRequest& request, std::string* path) {
  std::string directory;
  if (!request.initialDirectory.empty())
    platform::ResolvePath(request.initialDirectory.c_str(), &directory);
  if (directory.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr) directory = cwd;
  }
  std::string pattern = "*";
  if (request.filterIndex >= 1 &&
      static_cast<size_t>(request.filterIndex) <= request.filters.size())
    pattern = FirstPattern(request.filters[static_cast<size_t>(request.filterIndex) - 1].pattern);
  for (;;) {
    fc::FFileDialog chooser(Text(directory), Text(pattern), fc::FFileDialog::DialogType::Open,
                            desk_);
    chooser.setText(Text(request.title));
    PushLoop({Hwnd::None, nullptr, false});
    bool accepted = chooser.exec() == fc::FDialog::ResultCode::Accept;
    PopLoop();
    if (!accepted) return false;
    std::string file = chooser.getSelectedFile().toString();
    if (file.empty()) return false;
    std::string native = file[0] == '/' ? file : chooser.getPath().toString() + file;
    if ((request.flags & kOfnFileMustExist) && !platform::FileExists(native.c_str())) {
      MessageBoxRequest missing;
      missing.title = request.title;
      missing.text =
          ShownPath(native) + "\nFile not found.\nPlease verify the correct file name was given.";
      missing.icon = MessageBoxIcon::Warning;
      ShowMessageBoxHere(missing);
      directory = chooser.getPath().toString();
      continue;
    }
    *path = ShownPath(native);
    return true;
  }
}

void TerminalRenderer::Flush() {
  if (desk_ == nullptr) return;
  desk_->updateTerminal();
  desk_->flush();
}

}  // namespace ui::terminal
