// Cancel pressed at random moments of a search, again and again: run under
// ThreadSanitizer (scripts/test.d/tsan.sh) it shows that the worker
// and the window thread share nothing but their messages and the stop
// request, and that no worker outlives its dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "editor/find.h"
#include "tests/find/thread_count.h"
#include "tests/view/view_fixture.h"
#include "ui/dialog.h"
#include "ui/messages.h"

namespace viewtest {
namespace {

using findtest::ThreadCountOnceExited;

class FindStress : public EditorTest {};

TEST_F(FindStress, CancelAtRandomMoments) {
  for (int i = 0; i < 60; ++i) {
    std::string dir = "tree/d" + std::to_string(i) + "/";
    prefix_.WriteFile(prefix_.DriveC(dir + "$QUIRN$.DAC"), "");
    prefix_.WriteFile(prefix_.DriveC(dir + "$QUIRN$.ACL/a.htm"), "");
    for (int j = 0; j < 4; ++j) prefix_.WriteFile(prefix_.DriveC(dir + "s" + std::to_string(j) + "/f.htm"), "");
  }
  editor::find_testing::SetRefreshInterval(0);  // as many messages as can be
  driver_.SetIdleTimeout(20);
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Counted after the first round: the sanitizer starts a thread of its own.
  int threadsBefore = -1;
  int cancelled = 0;
  int completed = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    int delayUs = std::uniform_int_distribution<int>(0, 20000)(random);
    if (round % 5 == 0) delayUs = 0;  // before the worker has even started
    bool pressed = false;
    driver_.Expect("FINDFILES").Close(ui::kIdOk);
    driver_.Expect("FINDINFO").Do([delayUs, &pressed](ui::Hwnd dialog) {
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs);
      while (!ui::IsDialogEnded(dialog) && std::chrono::steady_clock::now() < until)
        ui::WaitServicingSentMessages([] { return false; }, 1);
      if (ui::IsDialogEnded(dialog)) return;
      pressed = true;
      ui::SendMessage(dialog, ui::kWmCommand, ui::MakeCommand(ui::kIdCancel, ui::kButtonClicked), 0);
    });
    size_t before = driver_.Dialogs().size();
    host_->SetSelection(Tree("C:\\tree"));
    ASSERT_EQ(host_->Command(*extension_, editor::kCmdFind), 1);
    std::vector<ui::DialogRecord> dialogs = driver_.Dialogs();
    bool resultsShown = false;
    intptr_t infoResult = 0;
    for (size_t k = before; k < dialogs.size(); ++k) {
      if (dialogs[k].name == "FINDINFO") infoResult = dialogs[k].result;
      if (dialogs[k].name == "FINDRESULTS" && dialogs[k].shown) resultsShown = true;
    }
    if (pressed) {
      ++cancelled;
      EXPECT_EQ(infoResult, -1);
      EXPECT_FALSE(resultsShown);
    } else {
      ++completed;
      EXPECT_EQ(infoResult, 120);  // 60 directory lines and 60 file lines
    }
    if (round == 0) threadsBefore = ThreadCountOnceExited(1);
    EXPECT_EQ(ThreadCountOnceExited(threadsBefore), threadsBefore) << "round " << round;
  }
  // The results dialog of a completed search is left without answers and
  // cancelled by the driver; that is all the driver may have noted.
  expectedProblems_ = driver_.Problems().size();
  editor::find_testing::SetRefreshInterval(50);
  RecordProperty("cancelled", cancelled);
  RecordProperty("completed", completed);
  EXPECT_GT(cancelled, 0);
}

}  // namespace
}  // namespace viewtest
