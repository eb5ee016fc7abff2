// The frame window, the installation's start and end, cursors and the
// Toolkit's message box.
#include <string>

#include "setupkit/setupkit.h"
#include "ui/resources.h"
#include "ui/services.h"
#include "ui/window.h"

namespace setupkit {

namespace {

constexpr char kInstallerModule[] = "SETUP.EXE";

struct Frame {
  ui::Hwnd window = ui::Hwnd::None;
  std::string title = "Setup";
  std::string bitmapModule;
  int bitmap = 0;
  bool installing = false;
  std::function<void(const char*)> listener;
};

Frame& TheFrame() {
  static Frame frame;
  return frame;
}

ui::LResult FrameProc(ui::Hwnd window, uint32_t message, ui::WParam w, ui::LParam l) {
  return ui::DefWindowProc(window, message, w, l);
}

}  // namespace

int InitializeFrame(const char* commandLine) {
  Frame& f = TheFrame();
  if (f.window != ui::Hwnd::None) return 1;
  f.window = ui::CreateHostWindow(f.title.c_str(), FrameProc, 0);
  return f.window == ui::Hwnd::None ? 0 : 1;
}

ui::Hwnd HwndFrame() { return TheFrame().window; }

ui::Module HinstFrame() {
  ui::Module module = ui::FindResourceModule(kInstallerModule);
  if (module == ui::Module::None) module = ui::RegisterResources(kInstallerModule, {});
  return module;
}

bool SetFrameTitle(const char* title) {
  Frame& f = TheFrame();
  f.title = title ? title : "";
  if (f.window != ui::Hwnd::None) ui::SetWindowText(f.window, f.title.c_str());
  if (f.listener) f.listener(f.title.c_str());
  return true;
}

void SetFrameTitleListener(std::function<void(const char*)> listener) {
  TheFrame().listener = std::move(listener);
}

const char* FrameTitle() { return TheFrame().title.c_str(); }

bool FSetBitmap(const char* module, int id) {
  ui::Module m = ui::FindResourceModule(module);
  if (m == ui::Module::None || !ui::FindBitmap(m, id)) return false;
  TheFrame().bitmapModule = module;
  TheFrame().bitmap = id;
  return true;
}

bool FInitializeInstall(ui::Module instance, ui::Hwnd frame) {
  if (frame == ui::Hwnd::None || frame != TheFrame().window) return false;
  TheFrame().installing = true;
  return true;
}

void TerminateFrame() {
  Frame& f = TheFrame();
  if (f.window != ui::Hwnd::None) ui::DestroyWindow(f.window);
  f.window = ui::Hwnd::None;
}

void TerminateInstall() { TheFrame().installing = false; }

ui::Cursor HShowWaitCursor() { return ui::SetCursor(ui::LoadSystemCursor(ui::SystemCursor::Wait)); }

bool FRestoreCursor(ui::Cursor previous) {
  ui::SetCursor(previous != ui::Cursor::None ? previous
                                             : ui::LoadSystemCursor(ui::SystemCursor::Arrow));
  return true;
}

int DoMsgBox(const char* text, const char* caption, uint32_t flags) {
  return ui::MessageBox(TheFrame().window, text, caption, flags);
}

}  // namespace setupkit
