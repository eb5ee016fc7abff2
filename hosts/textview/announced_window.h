// A top-level window announced for as long as the object lives, so that
// the installer can see the program is running (platform/announce.h).
#pragma once
#include <string>

#include "platform/announce.h"

namespace hostwindow {

class AnnouncedWindow {
 public:
  AnnouncedWindow(const char* className, const char* title) : class_(className), title_(title) {
    // A program that cannot announce itself still runs; only the
    // installer's check for it is lost.
    announced_ = platform::AnnounceWindow(className, title) == platform::kOk;
  }
  ~AnnouncedWindow() {
    if (announced_) platform::WithdrawWindow(class_.c_str(), title_.c_str());
  }
  AnnouncedWindow(const AnnouncedWindow&) = delete;
  AnnouncedWindow& operator=(const AnnouncedWindow&) = delete;

 private:
  std::string class_;
  std::string title_;
  bool announced_ = false;
};

}  // namespace hostwindow
