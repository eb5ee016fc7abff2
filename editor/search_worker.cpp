// The SearchWorker thread and FINDINFO, the dialog that shows its progress.
//
// The worker never touches a control: it sends the dialog its result lines,
// its counters and the path it is searching, and asks File Manager for the
// selected items, all by SendMessage, which the window thread carries out
// in its modal loop while the worker waits. Cancel is a stop request the
// worker tests before every file-system step; the window thread sets it
// and drops every message the worker sends after it, so that nothing
// changes once Cancel is pressed. The dialog waits for the worker to end
// (answering its messages meanwhile) before it ends itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "aclcore/find_objects.h"
#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "include/bounded.h"
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/fmext.h"
#include "ui/messages.h"
#include "ui/window.h"

namespace editor {

namespace {

constexpr uint32_t kMsgStart = ui::kWmUser + 1;      // posted to itself once shown
constexpr uint32_t kMsgFound = ui::kWmUser + 2;      // wParam objects found, lParam const FoundLine*
constexpr uint32_t kMsgProgress = ui::kWmUser + 3;   // wParam directories read, lParam objects found
constexpr uint32_t kMsgSearching = ui::kWmUser + 4;  // lParam the path now searched

// How long Cancel waits for the worker before it reports it as unstoppable.
constexpr int kStopWaitMs = 10000;
constexpr platform::Status kTimeout = 1460;

std::atomic<bool> g_failThreadCreation{false};
std::atomic<int> g_refreshMs{50};

struct FoundLine {
  const char* line;
  const char* object;
};

// Shared by the dialog and its worker, so that a worker that could not be
// stopped in time keeps what it uses.
struct Worker {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  uint64_t directories = 0;  // written by the worker only
  uint64_t objects = 0;
  uint64_t unreadable = 0;
  std::atomic<uint64_t> objectsAtEnd{0};
  std::atomic<uint64_t> unreadableAtEnd{0};
  std::atomic<bool> reportedEnd{false};  // set just before the worker's OK
  FindOptions options;
  int selectedCount = 1;
  ui::Hwnd dialog = ui::Hwnd::None;
  ui::Hwnd fileManager = ui::Hwnd::None;
  int serial = 0;
  std::thread thread;
};

// The dialog is modal and opens no second FINDINFO, so one state serves.
struct InfoState {
  FindTarget target;
  std::shared_ptr<Worker> worker;
  bool stopped = false;  // Cancel pressed: the worker's messages are dropped
};
InfoState g_info;
int g_workerSerial = 0;

void SendProgress(Worker& w) {
  ui::SendMessage(w.dialog, kMsgProgress, static_cast<ui::WParam>(w.directories),
                  static_cast<ui::LParam>(w.objects));
}

void SearchOne(Worker& w, const char* path,
               std::chrono::steady_clock::time_point* lastRefresh) {
  FindReport report;
  report.found = [&w](const char* line, const char* object) {
    ++w.objects;
    FoundLine found{line, object};
    ui::SendMessage(w.dialog, kMsgFound, static_cast<ui::WParam>(w.objects),
                    reinterpret_cast<ui::LParam>(&found));
  };
  report.directoryRead = [&w, lastRefresh] {
    ++w.directories;
    auto now = std::chrono::steady_clock::now();
    if (now - *lastRefresh < std::chrono::milliseconds(g_refreshMs.load())) return;
    *lastRefresh = now;
    SendProgress(w);
  };
  report.unreadable = [&w](const char*, platform::Status) { ++w.unreadable; };
  // An error ends only this object's search; the next one still runs.
  SearchPathForAcls(path, w.options, &w.stop, report, nullptr);
}

void RunWorker(std::shared_ptr<Worker> worker) {
  Worker& w = *worker;
  auto lastRefresh = std::chrono::steady_clock::time_point{};
  SearchOne(w, w.options.startPath, &lastRefresh);
  for (int i = 1; i < w.selectedCount && !w.stop.load(); ++i) {
    FMS_GETFILESEL item;
    ui::SendMessage(w.fileManager, FM_GETFILESELLFN, static_cast<ui::WParam>(i),
                    reinterpret_cast<ui::LParam>(&item));
    item.name[sizeof item.name - 1] = '\0';
    if (w.stop.load()) break;
    ui::SendMessage(w.dialog, kMsgSearching, 0, reinterpret_cast<ui::LParam>(item.name));
    SearchOne(w, item.name, &lastRefresh);
  }
  if (!w.stop.load()) {
    SendProgress(w);
    w.objectsAtEnd.store(w.objects);
    w.unreadableAtEnd.store(w.unreadable);
    w.reportedEnd.store(true, std::memory_order_release);
    ui::SendMessage(w.dialog, ui::kWmCommand, ui::MakeCommand(ui::kIdOk, ui::kButtonClicked), 0);
  }
  // The last thing the worker does: the dialog may end once it sees this.
  w.finished.store(true, std::memory_order_release);
  ui::WakeThread(w.dialog);
}

void StartWorker(ui::Hwnd dialog) {
  auto worker = std::make_shared<Worker>();
  worker->options = FindSettings();
  worker->selectedCount = Selected().count;
  worker->dialog = dialog;
  worker->fileManager = Module().fileManager;
  worker->serial = ++g_workerSerial;
  bool started = false;
  if (!g_failThreadCreation.load()) {
    try {
      worker->thread = std::thread(RunWorker, worker);
      started = true;
    } catch (const std::system_error&) {
    }
  }
  if (!started) {
    platform::SetLastError(platform::kNotEnoughMemory);
    ErrorBox(dialog, BoxKind::Warning, "Cannot create thread, error is %s", SystemErrorText());
    return;
  }
  g_info.worker = std::move(worker);
}

// Stops the worker and waits for it, answering its messages meanwhile. A
// worker that does not end in time is reported and left to end on its own:
// it keeps its state, and the dialog it would send to is gone.
void StopWorker(ui::Hwnd dialog, bool report) {
  std::shared_ptr<Worker> worker = std::move(g_info.worker);
  g_info.worker.reset();
  if (!worker) return;
  worker->stop.store(true, std::memory_order_release);
  bool ended = ui::WaitServicingSentMessages(
      [&worker] { return worker->finished.load(std::memory_order_acquire); }, kStopWaitMs);
  if (ended) {
    worker->thread.join();
    return;
  }
  if (report) {
    platform::SetLastError(kTimeout);
    ErrorBox(dialog, BoxKind::Warning, "Cannot kill thread %d, error is %s", worker->serial,
             SystemErrorText());
  }
  worker->thread.detach();
}

void Open(ui::Hwnd dialog, const FindTarget* target) {
  g_info = InfoState{};
  if (target) g_info.target = *target;
  const FindOptions& options = FindSettings();
  char text[128];
  FindSearchText(options, text, sizeof text);
  ui::SetDlgItemText(dialog, ids::kSearchFor, text);
  ui::SetDlgItemText(dialog, ids::kSearchDirectories, "0");
  ui::SetDlgItemText(dialog, ids::kSearchObjects, "0");
  ui::SetDlgItemText(dialog, ids::kSearchStart, options.startPath);
  CopyBounded(Selected().path, options.startPath, sizeof Selected().path);
  ui::PostMessage(dialog, kMsgStart, 0, 0);
}

void AddLine(ui::Hwnd dialog, uint64_t objects, const FoundLine& found) {
  const FindTarget& target = g_info.target;
  if (target.list != ui::Hwnd::None && target.objects) {
    int index = ui::AddItem(target.list, found.line);
    if (index >= 0) {
      ui::SetItemData(target.list, index, static_cast<ui::LParam>(target.objects->size()));
      target.objects->push_back(found.object);
    }
  }
  ui::SetDlgItemInt(dialog, ids::kSearchObjects, static_cast<long>(objects));
}

}  // namespace

namespace find_testing {
void FailThreadCreation(bool fail) { g_failThreadCreation.store(fail); }
void SetRefreshInterval(int milliseconds) { g_refreshMs.store(milliseconds); }
}  // namespace find_testing

intptr_t FindInfoProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam) {
  switch (message) {
    case ui::kWmInitDialog:
      Open(dialog, reinterpret_cast<const FindTarget*>(lParam));
      return 1;
    case kMsgStart:
      if (!g_info.worker && !g_info.stopped) StartWorker(dialog);
      return 1;
    case kMsgFound:
      if (!g_info.stopped)
        AddLine(dialog, static_cast<uint64_t>(wParam), *reinterpret_cast<const FoundLine*>(lParam));
      return 1;
    case kMsgProgress:
      if (g_info.stopped) return 1;
      ui::SetDlgItemInt(dialog, ids::kSearchDirectories, static_cast<long>(wParam));
      ui::SetDlgItemInt(dialog, ids::kSearchObjects, static_cast<long>(lParam));
      return 1;
    case kMsgSearching:
      if (!g_info.stopped)
        CopyBounded(Selected().path, reinterpret_cast<const char*>(lParam), sizeof Selected().path);
      return 1;
    case ui::kWmCommand:
      switch (ui::CommandId(wParam)) {
        case ui::kIdOk: {
          // Only the worker's own report of its end: an OK from elsewhere
          // would end a search part way with a count that looks complete.
          if (g_info.stopped || !g_info.worker ||
              !g_info.worker->reportedEnd.load(std::memory_order_acquire))
            return 1;
          if (g_info.target.unreadable) *g_info.target.unreadable = g_info.worker->unreadableAtEnd.load();
          ui::EndDialog(dialog, static_cast<intptr_t>(g_info.worker->objectsAtEnd.load()));
          return 1;
        }
        case ui::kIdCancel:
          g_info.stopped = true;
          StopWorker(dialog, true);
          ui::EndDialog(dialog, -1);
          return 1;
      }
      return 0;
    case ui::kWmDestroy:
      // After the worker's OK: it has been answered and is ending.
      g_info.stopped = true;
      StopWorker(dialog, false);
      return 0;
  }
  return 0;
}

}  // namespace editor
