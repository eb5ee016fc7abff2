// Where the installer's dialogs are shown: the terminal or the answers given.
#include "setupkit/runner.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "setupkit/setupkit.h"
#include "ui/answer_script.h"
#include "ui/dialog.h"
#include "ui/headless.h"
#include "ui/messages.h"
#include "ui/terminal/terminal.h"
#include "ui/window.h"

namespace setupkit {

namespace {

// Writes what a person would have seen, so an unattended log reads like
// the session.
class EchoDriver : public ui::HeadlessDriver {
 public:
  EchoDriver(const std::string& program, const std::string& source)
      : program_(program), source_(source) {}
  void DialogShown(ui::Hwnd dialog) override {
    ui::HeadlessDriver::DialogShown(dialog);
    char title[256] = {};
    ui::GetWindowText(dialog, title, sizeof title);
    fprintf(stderr, "%s: dialog \"%s\"\n", program_.c_str(), title);
  }
  int ShowMessageBox(const ui::MessageBoxRequest& request) override {
    int result = ui::HeadlessDriver::ShowMessageBox(request);
    fprintf(stderr, "%s: %s: %s\n", program_.c_str(), request.title.c_str(), request.text.c_str());
    return result;
  }

 protected:
  // No one is there to answer it: the run ends rather than wait for ever.
  void LeftOpen(ui::Hwnd dialog, const std::string& name) override {
    char title[256] = {};
    ui::GetWindowText(dialog, title, sizeof title);
    fprintf(stderr, "%s: the dialog \"%s\" (%s) is not answered by %s: %s\n", program_.c_str(),
            title, name.c_str(), source_.c_str(), DialogText(dialog).c_str());
    MarkDialogUnanswered();
    ui::EndDialog(dialog, -1);
  }

 private:
  std::string program_;
  std::string source_;  // where the answers come from
};

int Unattended(const RunnerOptions& options, const std::function<int()>& sequence) {
  EchoDriver driver(options.programName, options.answersSource);
  ui::ScriptError error;
  if (!ui::ParseAnswerScript(options.answers, &driver, &error)) {
    fprintf(stderr, "%s: %s: %s\n", options.programName.c_str(), options.answersSource.c_str(),
            ui::FormatScriptError(error).c_str());
    return 2;
  }
  ui::ScopedRenderer use(&driver);
  int result = sequence();
  for (const std::string& problem : driver.Problems())
    fprintf(stderr, "%s: answers: %s\n", options.programName.c_str(), problem.c_str());
  return result;
}

constexpr uint32_t kRunSequence = ui::kWmUser + 1;

struct Run {
  const std::function<int()>* sequence;
  int result = 0;
};

ui::LResult StarterProc(ui::Hwnd window, uint32_t message, ui::WParam w, ui::LParam l) {
  if (message == ui::kWmCreate) {
    ui::SetWindowUserData(window, l);
    return 0;
  }
  if (message == kRunSequence) {
    auto* run = reinterpret_cast<Run*>(ui::GetWindowUserData(window));
    run->result = (*run->sequence)();
    finalcut::FApplication::getApplicationObject()->quit();
    return 0;
  }
  return ui::DefWindowProc(window, message, w, l);
}

int InTerminal(const RunnerOptions& options, const std::function<int()>& sequence) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    fprintf(stderr,
            "%s: needs a terminal; for an unattended installation give --answers FILE or "
            "--mode and --destination\n",
            options.programName.c_str());
    return 2;
  }
  ui::terminal::Application app(options.programName.c_str());
  ui::terminal::TerminalRenderer renderer(&app, nullptr);
  ui::ScopedRenderer use(&renderer);
  // The frame: a window over the whole terminal, titled as the installer
  // titles its frame.
  finalcut::FDialog frame(&app);
  frame.setText(FrameTitle());
  frame.setGeometry(finalcut::FPoint{1, 1},
                    finalcut::FSize{app.getDesktopWidth(), app.getDesktopHeight()}, false);
  renderer.SetDesk(&frame);
  finalcut::FWidget::setMainWidget(&frame);
  Run run{&sequence};
  ui::Hwnd starter = ui::CreateHostWindow("setup", StarterProc, reinterpret_cast<ui::LParam>(&run));
  ui::PostMessage(starter, kRunSequence, 0, 0);
  SetFrameTitleListener([&frame](const char* title) {
    frame.setText(title);
    frame.redraw();
  });
  frame.show();
  app.exec();
  SetFrameTitleListener(nullptr);
  ui::DestroyWindow(starter);
  return run.result;
}

}  // namespace

int RunInstaller(const RunnerOptions& options, const std::function<int()>& sequence) {
  return options.unattended ? Unattended(options, sequence) : InTerminal(options, sequence);
}

}  // namespace setupkit
