// Find Objects: the options dialog FINDFILES, the progress dialog FINDINFO
// with its SearchWorker thread, and the results dialog FINDRESULTS.
#pragma once
#include <string>
#include <vector>

#include "aclcore/find_objects.h"
#include "editor/dialog_templates.h"
#include "ui/types.h"

namespace editor {

constexpr char kFindInfoDialog[] = "FINDINFO";
constexpr uint32_t kHelpFindFiles = 4524;
constexpr uint32_t kHelpFindResults = 4527;

// Set by FINDFILES, read by FINDINFO and its worker; kept between commands.
FindOptions& FindSettings();

// What FINDINFO fills: the result list of FINDRESULTS, and beside it the
// object of each line (a line's item data indexes `objects`).
struct FindTarget {
  ui::Hwnd list = ui::Hwnd::None;
  std::vector<std::string>* objects = nullptr;
  uint64_t* unreadable = nullptr;  // set at the end: the folders that could not be read
};

// FINDINFO's parameter is a FindTarget*. It returns the number of objects
// found, or -1 when the search was cancelled.
intptr_t FindInfoProc(ui::Hwnd dialog, uint32_t message, ui::WParam wParam, ui::LParam lParam);

namespace find_testing {
// Makes the next starts of the worker thread fail, as when the system has
// no thread to give.
void FailThreadCreation(bool fail);
// How often FINDINFO's counters may be refreshed at most (default 50 ms).
void SetRefreshInterval(int milliseconds);
}  // namespace find_testing

}  // namespace editor
