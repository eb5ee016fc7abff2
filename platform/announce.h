// Top-level windows of other programs: a program announces its main window
// (class and title) for as long as it runs, and another program asks
// whether such a window exists, as the original's window search answers.
//
// An announcement is a file in <prefix>/run/windows/ (the run directory is
// 0700, so only the installation's owner announces or is seen), named after
// the process and holding its start time with the class and title; an
// entry whose process has ended, or whose process id has been reused since,
// is ignored and removed by the next search.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

// Announces a window of this process until WithdrawWindow or the process
// ends. One process may announce several windows. 0, or the error that kept
// it from being recorded.
Status AnnounceWindow(const char* className, const char* title);
void WithdrawWindow(const char* className, const char* title);

// Whether a live process has announced a window of that class and title
// (null matches any; both compare exactly, as the original's search does).
bool FindAnnouncedWindow(const char* className, const char* title);

// The live announcements of a class (null: every class), in no particular
// order: what a program says about itself where others can read it (a
// server its addresses, say).
struct Announcement {
  long pid = 0;
  std::string className;
  std::string title;
};
std::vector<Announcement> ListAnnouncedWindows(const char* className);

}  // namespace platform
