// The copy list and its copy, with a progress dialog the user may stop.
#include <chrono>
#include <set>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/status.h"
#include "setupkit/dialog_ids.h"
#include "setupkit/inf.h"
#include "setupkit/setupkit.h"
#include "ui/dialog.h"
#include "ui/messages.h"
#include "ui/resources.h"
#include "ui/window.h"

namespace setupkit {

namespace {

struct Entry {
  std::string from;
  std::string to;  // folder, with its separator
  std::string name;
  uint64_t size = 0;
};

struct CopyList {
  std::vector<Entry> entries;
  uint64_t bytes = 0;
  std::string failedFile;
  std::vector<std::string> copied;
};

CopyList& List() {
  static CopyList list;
  return list;
}

std::string WithSeparator(const std::string& dir) {
  if (dir.empty()) return dir;
  char last = dir.back();
  if (last == '\\' || last == '/') return dir;
  // Drive paths take backslashes, native ones slashes.
  return dir + (dir.size() >= 2 && dir[1] == ':' ? "\\" : "/");
}

std::string Megabytes(uint64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  }
  return text;
}

constexpr int kBarCells = 40;

struct Progress {
  size_t next = 0;
  uint64_t done = 0;
  std::set<std::string> folders;  // made ready
};

void Show(ui::Hwnd dialog, const Progress& p) {
  const CopyList& list = List();
  size_t total = list.entries.size();
  std::string file = p.next < total ? "Copying " + list.entries[p.next].name : "Done";
  ui::SetDlgItemText(dialog, ids::kCopyFile, file.c_str());
  int filled = list.bytes ? static_cast<int>(p.done * kBarCells / list.bytes)
                          : (total ? static_cast<int>(p.next * kBarCells / total) : kBarCells);
  int percent = list.bytes ? static_cast<int>(p.done * 100 / list.bytes) : 100;
  std::string bar = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] " +
                    std::to_string(percent) + "%";
  ui::SetDlgItemText(dialog, ids::kCopyBar, bar.c_str());
  std::string counts = std::to_string(p.next) + " of " + std::to_string(total) + " files, " +
                       Megabytes(p.done) + " of " + Megabytes(list.bytes);
  ui::SetDlgItemText(dialog, ids::kCopyCounts, counts.c_str());
}

// Copies files until a slice of time has passed, then lets the message
// loop run (the screen, the Stop button) until the timer comes again.
constexpr uint32_t kCopyTimer = 1;
constexpr auto kSlice = std::chrono::milliseconds(25);

// 0 when the list is done, -1 to go on, else the error that stopped it.
intptr_t CopySome(ui::Hwnd dialog, Progress* p) {
  CopyList& list = List();
  auto until = std::chrono::steady_clock::now() + kSlice;
  while (p->next < list.entries.size()) {
    const Entry& e = list.entries[p->next];
    std::string target = e.to + e.name;
    bool ready = p->folders.count(e.to) > 0;
    if (!ready && platform::CreateDirectoryPath(e.to.c_str())) {
      // Half-written copies of a copy that was killed go before new ones come.
      platform::RemoveStaleReplacements(e.to.c_str(), "*");
      p->folders.insert(e.to);
      ready = true;
    }
    if (!ready || !platform::CopyFile(e.from.c_str(), target.c_str(), false)) {
      list.failedFile = target;
      platform::Status error = platform::LastError();
      return error ? static_cast<intptr_t>(error) : platform::kAccessDenied;
    }
    list.copied.push_back(target);
    p->done += e.size;
    ++p->next;
    if (std::chrono::steady_clock::now() >= until) break;
  }
  Show(dialog, *p);
  return p->next < list.entries.size() ? -1 : kGrcOkay;
}

intptr_t CopyProc(ui::Hwnd dialog, uint32_t message, ui::WParam w, ui::LParam l) {
  auto* p = reinterpret_cast<Progress*>(ui::GetWindowUserData(dialog));
  switch (message) {
    case ui::kWmInitDialog:
      ui::SetWindowUserData(dialog, l);
      Show(dialog, *reinterpret_cast<Progress*>(l));
      ui::SetTimer(dialog, kCopyTimer, 1);
      return 1;
    case ui::kWmTimer: {
      if (w != kCopyTimer || ui::IsDialogEnded(dialog)) return 0;
      intptr_t result = CopySome(dialog, p);
      if (result != -1) {
        ui::KillTimer(dialog, kCopyTimer);
        ui::EndDialog(dialog, result);
      }
      return 1;
    }
    case ui::kWmCommand:
      if (ui::CommandId(w) == ids::kCancel) {
        ui::KillTimer(dialog, kCopyTimer);
        ui::EndDialog(dialog, kGrcUserQuit);
        return 1;
      }
      break;
  }
  return 0;
}

}  // namespace

void ResetCopyList() { List() = CopyList{}; }

bool FAddSectionFilesToCopyList(const char* section, const char* sourceDir, const char* destDir) {
  const std::vector<InfFile>* files = InfSection(section);
  if (!files || !sourceDir || !destDir) return false;
  std::string to = WithSeparator(destDir);
  for (const InfFile& f : *files) {
    std::string source = InfSourcePath(sourceDir, f);
    uint64_t size = 0;
    if (!platform::GetFileSize(source.c_str(), &size)) {
      List().failedFile = source;
      return false;
    }
    List().entries.push_back({source, to, f.name, size});
    List().bytes += size;
  }
  return true;
}

int CopyListFiles() { return static_cast<int>(List().entries.size()); }
uint64_t CopyListBytes() { return List().bytes; }
const std::string& CopyFailedFile() { return List().failedFile; }
const std::vector<std::string>& CopiedFiles() { return List().copied; }

int GrcCopyFilesInCopyList(ui::Module) {
  Progress progress;
  intptr_t result = ui::DialogBoxParam(ui::FindResourceModule(kDialogLibrary), ids::kCopyDialog,
                                       HwndFrame(), CopyProc,
                                       reinterpret_cast<ui::LParam>(&progress));
  if (result == -1) return platform::LastError() ? static_cast<int>(platform::LastError()) : 1;
  return static_cast<int>(result);
}

}  // namespace setupkit
