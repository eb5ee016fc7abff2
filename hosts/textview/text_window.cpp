// A read-only text in a terminal window of its own.
#include "hosts/textview/text_window.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/prefix.h"
#include "ui/terminal/finalcut.h"

extern char** environ;

namespace hostwindow {

namespace {

class TextView : public finalcut::FTextView {
 public:
  using finalcut::FTextView::FTextView;
  void onKeyPress(finalcut::FKeyEvent* ev) override {
    finalcut::FKey key = ev->key();
    if (key == finalcut::FKey::Escape || key == finalcut::FKey::Escape_mintty ||
        key == finalcut::FKey('q') || key == finalcut::FKey('Q')) {
      ev->accept();
      finalcut::FApplication::getApplicationObject()->quit();
      return;
    }
    finalcut::FTextView::onKeyPress(ev);
  }
};

class TextWindow : public finalcut::FDialog {
 public:
  TextWindow(finalcut::FWidget* parent, const std::string& title, const std::string& text)
      : finalcut::FDialog(parent) {
    setText(finalcut::FString{title});
    view_.setText(finalcut::FString{text});
    hint_.setText("Esc or q: close   arrows, PgUp, PgDn, Home, End: scroll");
  }

  void onClose(finalcut::FCloseEvent* ev) override {
    ev->accept();
    finalcut::FApplication::getApplicationObject()->quit();
  }

 protected:
  void initLayout() override {
    Place();
    finalcut::FDialog::initLayout();
  }
  void adjustSize() override {
    finalcut::FDialog::adjustSize();
    Place();
  }

 private:
  void Place() {
    std::size_t w = std::max<std::size_t>(getDesktopWidth(), 20);
    std::size_t h = std::max<std::size_t>(getDesktopHeight(), 6);
    setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{w, h}, false);
    view_.setGeometry(finalcut::FPoint{1, 1}, finalcut::FSize{w - 2, h - 3}, false);
    hint_.setGeometry(finalcut::FPoint{2, static_cast<int>(h) - 2}, finalcut::FSize{w - 4, 1}, false);
  }

  TextView view_{this};
  finalcut::FLabel hint_{this};
};

std::string OwnFile() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  path[n] = '\0';
  return path;
}

}  // namespace

bool HaveTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (ch == '\n' || ch == '\t' || (ch >= 0x20 && ch != 0x7f)) {
      out += static_cast<char>(ch);
    } else {
      out += '?';
    }
  }
  return out;
}

int ReopenInTmux(const char* program, int argc, char** argv, const std::string& windowName) {
  bool reopened = false;
  for (int i = 1; i < argc; ++i) reopened = reopened || strcmp(argv[i], kInWindowOption) == 0;
  const char* tmux = getenv("TMUX");
  std::string self = OwnFile();
  if (reopened || !tmux || !*tmux || self.empty()) {
    fprintf(stderr,
            "%s: no terminal to show the window in (standard input and output are not a\n"
            "terminal%s); run it from a terminal, or from inside tmux, which gets a new window\n",
            program, reopened ? ", even in the new tmux window" : " and TMUX is not set");
    return kNoTerminal;
  }
  char cwd[PATH_MAX];
  std::vector<std::string> args = {"tmux", "new-window", "-n", windowName};
  if (getcwd(cwd, sizeof cwd)) {
    args.push_back("-c");
    args.push_back(cwd);
  }
  // The new window's environment is the tmux server's: carry the
  // installation over.
  args.push_back("-e");
  args.push_back("VANTORIA_PREFIX=" + platform::PrefixDir());
  if (const char* root = getenv("SystemRoot")) {
    args.push_back("-e");
    args.push_back(std::string("SystemRoot=") + root);
  }
  args.push_back("--");
  args.push_back(self);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(kInWindowOption);  // also keeps tmux from handing a lone word to a shell

  std::vector<char*> vector;
  for (std::string& a : args) vector.push_back(a.data());
  vector.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, "tmux", nullptr, nullptr, vector.data(), environ);
  int status = 0;
  if (error == 0) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: no terminal, and tmux could not open a new window (%s)\n", program,
            error ? strerror(error) : "tmux failed");
    return kNoTerminal;
  }
  return kReopened;
}

int ShowText(const char* programName, const std::string& title, const std::string& text) {
  std::string name = programName;
  char* args[] = {name.data(), nullptr};
  int argc = 1;
  finalcut::FApplication app(argc, args);
  TextWindow window(&app, title, Printable(text));
  finalcut::FWidget::setMainWidget(&window);
  window.show();
  app.exec();
  return kShown;
}

}  // namespace hostwindow
