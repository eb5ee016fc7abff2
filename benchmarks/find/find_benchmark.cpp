// aclfind against find(1) on a generated document tree, and the Find
// Objects dialog on the same tree: how often its counters refresh and how
// long Cancel takes.
//
// The tree: 20,000 directories (200 below the root, 99 below each of
// those), 5 files in each (100,000), and 2,000 ACL files placed as the
// editor places them: a hidden Browse ACL in 1,000 directories and a File
// ACL in the hidden "$QUIRN$.ACL" of 1,000 others.
//
// Goal: aclfind takes at most twice as long as
//   find DIR -name '$QUIRN$*'
// over the same tree, in the same run, with a warm cache. (find looks at
// names only; aclfind also reads the DOS attributes of every directory, to
// pass over hidden ones.) For the dialog: several refreshes a second, and
// Cancel done within 100 ms on a local disk.
//
// Usage: find_benchmark [--runs N] [--keep]   (VANTORIA_BIN: the built programs)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "hosts/fmhost/fm_host.h"
#include "platform/files.h"
#include "platform/prefix.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/headless.h"
#include "ui/messages.h"
#include "ui/renderer.h"
#include "ui/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTop = 200;
constexpr int kBelow = 99;
constexpr int kFilesPerDirectory = 5;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Touch(const std::string& path) { std::ofstream(path).put('x'); }

void Hide(const std::string& native) {
  if (!platform::SetFileAttributes(native.c_str(), platform::kAttrHidden)) {
    fprintf(stderr, "find_benchmark: cannot hide %s\n", native.c_str());
    exit(2);
  }
}

// The tree below `root` (native); returns the number of directories.
int MakeTree(const std::string& root) {
  int directories = 0;
  int acl = 0;
  auto fill = [&](const std::string& dir) {
    fs::create_directories(dir);
    ++directories;
    for (int f = 0; f < kFilesPerDirectory; ++f) Touch(dir + "/page" + std::to_string(f) + ".htm");
    // Every tenth directory has an ACL: a Browse ACL or a File ACL, in turn.
    if (directories % 10 != 0) return;
    if (acl++ % 2 == 0) {
      Touch(dir + "/$QUIRN$.DAC");
      Hide(dir + "/$QUIRN$.DAC");
    } else {
      fs::create_directories(dir + "/$QUIRN$.ACL");
      Touch(dir + "/$QUIRN$.ACL/page0.htm");
      Hide(dir + "/$QUIRN$.ACL/page0.htm");
      Hide(dir + "/$QUIRN$.ACL");
    }
  };
  for (int t = 0; t < kTop; ++t) {
    std::string top = root + "/t" + std::to_string(t);
    fill(top);
    for (int b = 0; b < kBelow; ++b) fill(top + "/d" + std::to_string(b));
  }
  return directories;
}

// Runs a program with its output thrown away; the time it took.
double Time(const std::vector<std::string>& argv) {
  fflush(stdout);
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double took = Seconds(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    fprintf(stderr, "find_benchmark: %s failed\n", argv[0].c_str());
    exit(2);
  }
  return took;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string Bin(const char* name) {
  const char* bin = getenv("VANTORIA_BIN");
  return std::string(bin ? bin : ".") + "/" + name;
}

struct DialogFigures {
  double searchSeconds = 0;
  int refreshes = 0;              // changes of "Directories read:" seen
  double longestGapMs = 0;        // between two of them
  std::vector<double> cancelMs;   // Cancel pressed -> dialog ended, worker gone
};

long DirectoriesShown(ui::Hwnd dialog) {
  char text[32] = "";
  ui::GetDlgItemText(dialog, editor::ids::kSearchDirectories, text, sizeof text);
  return atol(text);
}

// The dialog over the whole tree, then cancelled part way, several times.
DialogFigures MeasureDialog(const char* start, int cancels) {
  DialogFigures figures;
  editor::ProcessAttach();
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  driver.SetIdleTimeout(60000);
  fmhost::Host host([](const std::string&) {});
  host.Attach("QUIRN File Manager Extension", "aclfm.dll", &editor::ExtensionProc);
  fmhost::Extension& extension = host.extensions().front();
  fmhost::Selection selection;
  selection.focus = kFmFocusTree;
  selection.directory = start;
  host.SetSelection(selection);

  // A full search, watching the counter as the window thread shows it.
  driver.Expect("FINDFILES").Close(ui::kIdOk);
  driver.Expect("FINDINFO").Do([&figures](ui::Hwnd dialog) {
    auto begin = Clock::now();
    auto last = begin;
    long shown = 0;
    while (!ui::IsDialogEnded(dialog)) {
      ui::WaitServicingSentMessages([] { return false; }, 1);
      long now = DirectoriesShown(dialog);
      if (now == shown) continue;
      shown = now;
      auto at = Clock::now();
      figures.longestGapMs = std::max(figures.longestGapMs, Seconds(at - last) * 1000);
      last = at;
      ++figures.refreshes;
    }
    figures.searchSeconds = Seconds(Clock::now() - begin);
  });
  driver.Expect("FINDRESULTS").Close(ui::kIdOk);
  host.Command(extension, editor::kCmdFind);

  // Cancel at different depths of the walk.
  for (int i = 0; i < cancels; ++i) {
    long at = 2000 + 3000L * i;
    driver.Expect("FINDFILES").Close(ui::kIdOk);
    driver.Expect("FINDINFO").Do([&figures, at](ui::Hwnd dialog) {
      while (!ui::IsDialogEnded(dialog) && DirectoriesShown(dialog) < at)
        ui::WaitServicingSentMessages([] { return false; }, 1);
      if (ui::IsDialogEnded(dialog)) return;
      auto pressed = Clock::now();
      ui::SendMessage(dialog, ui::kWmCommand, ui::MakeCommand(ui::kIdCancel, ui::kButtonClicked), 0);
      figures.cancelMs.push_back(Seconds(Clock::now() - pressed) * 1000);
    });
    host.Command(extension, editor::kCmdFind);
  }
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, atoi(argv[++i]));
    else if (strcmp(argv[i], "--keep") == 0) keep = true;
    else {
      fprintf(stderr, "usage: find_benchmark [--runs N] [--keep]\n");
      return 2;
    }
  }
  char dir[] = "/tmp/find_benchmark.XXXXXX";
  if (!mkdtemp(dir)) return 2;
  std::string prefix = dir;
  setenv("VANTORIA_PREFIX", prefix.c_str(), 1);
  platform::SetPrefix(prefix);
  platform::EnsurePrefixLayout();
  std::string root = prefix + "/drives/c/bench";
  auto made = Clock::now();
  int directories = MakeTree(root);
  printf("tree: %d directories, %d files, 2000 ACL files (made in %.1f s)\n", directories,
         directories * kFilesPerDirectory, Seconds(Clock::now() - made));

  std::vector<std::string> aclfind = {Bin("aclfind"), "C:\\bench"};
  std::vector<std::string> find = {"find", root, "-name", "$QUIRN$*"};
  Time(aclfind);  // warm the cache
  Time(find);
  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(Time(aclfind));
    theirs.push_back(Time(find));
  }
  double a = Median(ours), f = Median(theirs);
  printf("aclfind C:\\bench:              %8.3f s (median of %d)\n", a, runs);
  printf("find DIR -name '$QUIRN$*':      %8.3f s\n", f);
  printf("ratio aclfind / find:           %8.2f  (goal: at most 2)\n", a / f);

  DialogFigures dialog = MeasureDialog("C:\\bench", 4);
  printf("dialog: search %.3f s, %d refreshes of the counters (%.1f a second), longest gap %.0f ms\n",
         dialog.searchSeconds, dialog.refreshes, dialog.refreshes / dialog.searchSeconds,
         dialog.longestGapMs);
  for (double ms : dialog.cancelMs) printf("dialog: Cancel took %.1f ms\n", ms);

  if (!keep) fs::remove_all(prefix);
  else printf("kept %s\n", prefix.c_str());
  return 0;
}
