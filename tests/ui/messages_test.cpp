// Message semantics the dialogs rely on: sent messages across threads inside
// a modal loop, posted-message order, nested modal results, timers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/status.h"
#include "tests/ui/fixture.h"
#include "ui/headless.h"

namespace {

using namespace uitest;

constexpr uint32_t kStartWork = ui::kWmUser + 1;
constexpr uint32_t kAddResult = ui::kWmUser + 2;

template <typename T>
T* Context(ui::Hwnd dlg) {
  return reinterpret_cast<T*>(ui::GetWindowUserData(dlg));
}

// The Find Objects pattern: the dialog posts itself a start message, starts
// a worker, the worker adds lines by sending messages and ends the dialog
// with a sent OK command.
struct ProgressContext {
  std::thread worker;
  std::thread::id dialogThread;
  std::vector<std::thread::id> handledOn;
  std::vector<int> itemsSeenByWorker;
  std::vector<ui::LResult> results;
};

intptr_t ProgressProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam l) {
  auto* c = Context<ProgressContext>(dlg);
  switch (msg) {
    case ui::kWmInitDialog:
      ui::SetWindowUserData(dlg, l);
      ui::PostMessage(dlg, kStartWork, 0, 0);
      return 1;
    case kStartWork:
      c->dialogThread = std::this_thread::get_id();
      c->worker = std::thread([dlg, c] {
        ui::Hwnd list = ui::GetDlgItem(dlg, kList);
        for (int i = 0; i < 3; ++i) {
          c->results.push_back(ui::SendMessage(dlg, kAddResult, static_cast<ui::WParam>(i), 0));
          // The sender only goes on once the dialog's thread has handled it.
          c->itemsSeenByWorker.push_back(ui::GetItemCount(list));
        }
        ui::SendMessage(dlg, ui::kWmCommand, ui::MakeCommand(ui::kIdOk, ui::kButtonClicked), 0);
      });
      return 1;
    case kAddResult: {
      c->handledOn.push_back(std::this_thread::get_id());
      std::string line = "line " + std::to_string(w);
      ui::AddItem(ui::GetDlgItem(dlg, kList), line.c_str());
      return 100 + static_cast<intptr_t>(w);
    }
    case ui::kWmCommand:
      if (ui::CommandId(w) == ui::kIdOk) ui::EndDialog(dlg, ui::GetItemCount(ui::GetDlgItem(dlg, kList)));
      if (ui::CommandId(w) == ui::kIdCancel) ui::EndDialog(dlg, -1);
      return 1;
  }
  return 0;
}

TEST(Messages, SentFromAnotherThreadIsHandledInsideTheModalLoopWhileTheSenderWaits) {
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  driver.Expect("PROGRESS").Wait();
  ProgressContext c;
  intptr_t result = ui::DialogBoxParam(TestModule(), "PROGRESS", ui::Hwnd::None, ProgressProc, reinterpret_cast<ui::LParam>(&c));
  c.worker.join();

  EXPECT_EQ(result, 3);
  EXPECT_EQ(c.results, (std::vector<ui::LResult>{100, 101, 102}));
  EXPECT_EQ(c.itemsSeenByWorker, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(c.handledOn.size(), 3u);
  for (auto id : c.handledOn) EXPECT_EQ(id, c.dialogThread);
  EXPECT_EQ(c.dialogThread, std::this_thread::get_id());
  EXPECT_TRUE(driver.Problems().empty());
}

TEST(Messages, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // The worker's window is sent to while the worker itself waits for a reply.
  ui::Hwnd mine = ui::CreateHostWindow("main", [](ui::Hwnd w, uint32_t m, ui::WParam wp, ui::LParam lp) -> ui::LResult {
    if (m == kAddResult) {
      // Calls back into the sender's thread, which must answer while waiting.
      return ui::SendMessage(ui::HwndFromParam(lp), kAddResult + 1, wp, 0) + 1;
    }
    return ui::DefWindowProc(w, m, wp, lp);
  }, 0);
  std::atomic<ui::LResult> answer{0};
  std::thread other([&] {
    ui::Hwnd theirs = ui::CreateHostWindow("worker", [](ui::Hwnd w, uint32_t m, ui::WParam wp, ui::LParam lp) -> ui::LResult {
      if (m == kAddResult + 1) return static_cast<ui::LResult>(wp) * 10;
      return ui::DefWindowProc(w, m, wp, lp);
    }, 0);
    answer = ui::SendMessage(mine, kAddResult, 4, ui::ToParam(theirs));
    ui::PostMessage(mine, ui::kWmUser + 9, 0, 0);
    ui::DestroyWindow(theirs);
  });
  while (answer.load() == 0) {
    ui::WaitMessage(-1);
    ui::PumpMessages();
  }
  other.join();
  EXPECT_EQ(answer.load(), 41);
  ui::PumpMessages();
  ui::DestroyWindow(mine);
}

// Posted messages wait for the one being handled; sent ones do not.
std::vector<std::string>* orderLog;

ui::LResult OrderProc(ui::Hwnd w, uint32_t m, ui::WParam wp, ui::LParam lp) {
  switch (m) {
    case ui::kWmUser + 1:
      orderLog->push_back("first begins");
      ui::PostMessage(w, ui::kWmUser + 2, 0, 0);
      ui::SendMessage(w, ui::kWmUser + 3, 0, 0);
      orderLog->push_back("first ends");
      return 0;
    case ui::kWmUser + 2:
      orderLog->push_back("posted");
      return 0;
    case ui::kWmUser + 3:
      orderLog->push_back("sent");
      return 0;
  }
  return ui::DefWindowProc(w, m, wp, lp);
}

TEST(Messages, APostedMessageArrivesAfterTheOneBeingHandled) {
  std::vector<std::string> log;
  orderLog = &log;
  ui::Hwnd w = ui::CreateHostWindow("order", OrderProc, 0);
  ui::PostMessage(w, ui::kWmUser + 1, 0, 0);
  EXPECT_TRUE(log.empty());  // nothing happens before the thread pumps
  ui::PumpMessages();
  EXPECT_EQ(log, (std::vector<std::string>{"first begins", "sent", "first ends", "posted"}));
  ui::DestroyWindow(w);
}

TEST(Messages, PostingToADestroyedWindowFailsWithInvalidHandle) {
  ui::Hwnd w = ui::CreateHostWindow("gone", nullptr, 0);
  ui::DestroyWindow(w);
  platform::SetLastError(0);
  EXPECT_FALSE(ui::PostMessage(w, ui::kWmUser, 0, 0));
  EXPECT_EQ(platform::LastError(), ui::kErrorInvalidWindowHandle);
  EXPECT_EQ(ui::SendMessage(w, ui::kWmUser, 0, 0), 0);
}

// Nested modal dialogs: each caller gets its own dialog's result.
struct NestContext {
  std::vector<intptr_t> innerResults;
};

intptr_t InnerProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam l) {
  if (msg == ui::kWmInitDialog) {
    ui::SetWindowUserData(dlg, l);
    return 1;
  }
  if (msg == ui::kWmCommand && ui::CommandId(w) == ui::kIdOk) {
    ui::EndDialog(dlg, 70 + static_cast<intptr_t>(ui::GetWindowUserData(dlg)));
    return 1;
  }
  if (msg == ui::kWmCommand && ui::CommandId(w) == ui::kIdCancel) {
    ui::EndDialog(dlg, -1);
    return 1;
  }
  return 0;
}

intptr_t OuterProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam l) {
  auto* c = Context<NestContext>(dlg);
  if (msg == ui::kWmInitDialog) {
    ui::SetWindowUserData(dlg, l);
    return 1;
  }
  if (msg == ui::kWmCommand && ui::CommandId(w) == kOpen) {
    intptr_t r = ui::DialogBoxParam(TestModule(), "INNER", dlg, InnerProc, static_cast<ui::LParam>(c->innerResults.size()));
    c->innerResults.push_back(r);
    return 1;
  }
  if (msg == ui::kWmCommand && ui::CommandId(w) == ui::kIdOk) {
    ui::EndDialog(dlg, 5);
    return 1;
  }
  return 0;
}

TEST(Messages, NestedModalDialogsReturnTheirResultsToTheRightCaller) {
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  driver.Expect("OUTER").Click(kOpen).Click(kOpen).Close(ui::kIdOk);
  driver.Expect("INNER").Close(ui::kIdOk);
  driver.Expect("inner").CloseBox();  // the close box is Cancel: -1
  NestContext c;
  intptr_t outer = ui::DialogBoxParam(TestModule(), "OUTER", ui::Hwnd::None, OuterProc, reinterpret_cast<ui::LParam>(&c));
  EXPECT_EQ(outer, 5);
  EXPECT_EQ(c.innerResults, (std::vector<intptr_t>{70, -1}));
  auto dialogs = driver.Dialogs();
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0].name, "OUTER");
  EXPECT_EQ(dialogs[0].result, 5);
  EXPECT_EQ(dialogs[1].result, 70);
  EXPECT_EQ(dialogs[2].result, -1);
  EXPECT_TRUE(driver.Problems().empty()) << driver.Problems()[0];
  EXPECT_TRUE(driver.UnusedScript().empty());
}

intptr_t EndAtOnceProc(ui::Hwnd dlg, uint32_t msg, ui::WParam, ui::LParam) {
  if (msg == ui::kWmInitDialog) ui::EndDialog(dlg, 0);
  return 0;
}

TEST(Messages, ADialogEndedDuringSetUpIsNeverShown) {
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  EXPECT_EQ(ui::DialogBox(TestModule(), "INNER", ui::Hwnd::None, EndAtOnceProc), 0);
  auto dialogs = driver.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0].shown);
  EXPECT_TRUE(driver.Problems().empty());
}

TEST(Messages, AMissingDialogResourceFailsWithMinusOneAnd1814) {
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  platform::SetLastError(0);
  EXPECT_EQ(ui::DialogBox(TestModule(), "FINDFILES", ui::Hwnd::None, EndAtOnceProc), -1);
  EXPECT_EQ(platform::LastError(), 1814u);
  platform::SetLastError(0);
  EXPECT_EQ(ui::DialogBox(ui::Module::None, "WORK", ui::Hwnd::None, EndAtOnceProc), -1);
  EXPECT_EQ(platform::LastError(), 1814u);
  EXPECT_TRUE(driver.Dialogs().empty());
}

TEST(Messages, WithoutARendererDialogsAndBoxesFailClearly) {
  ui::ScopedRenderer none(nullptr);
  platform::SetLastError(0);
  EXPECT_EQ(ui::DialogBox(TestModule(), "WORK", ui::Hwnd::None, EndAtOnceProc), -1);
  EXPECT_EQ(platform::LastError(), ui::kErrorNoInteractiveRenderer);
  EXPECT_EQ(ui::MessageBox(ui::Hwnd::None, "text", "title", ui::kMbOk), 0);
}

TEST(Messages, ATimerFiresWhenItsThreadPumps) {
  static int ticks;
  ticks = 0;
  ui::Hwnd w = ui::CreateHostWindow("timer", [](ui::Hwnd h, uint32_t m, ui::WParam wp, ui::LParam lp) -> ui::LResult {
    if (m == ui::kWmTimer && wp == 7) ++ticks;
    return ui::DefWindowProc(h, m, wp, lp);
  }, 0);
  EXPECT_EQ(ui::SetTimer(w, 7, 0), 7u);
  EXPECT_TRUE(ui::WaitMessage(0));
  ui::PumpMessages();
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(ui::KillTimer(w, 7));
  ui::PumpMessages();
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(ui::KillTimer(w, 7));
  ui::DestroyWindow(w);
}

}  // namespace

namespace {

// Cancelling a search: the worker may be waiting in SendMessage when Cancel
// is handled; the dialog stops it and waits for it without deadlocking, and
// after Cancel no line is added.
struct CancelContext {
  std::thread worker;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  std::atomic<int> sent{0};
  int linesAtCancel = -1;
  int linesAtEnd = -1;
};

intptr_t CancelProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam l) {
  auto* c = Context<CancelContext>(dlg);
  switch (msg) {
    case ui::kWmInitDialog:
      ui::SetWindowUserData(dlg, l);
      ui::PostMessage(dlg, kStartWork, 0, 0);
      return 1;
    case kStartWork:
      c->worker = std::thread([dlg, c] {
        while (!c->stop) {
          ui::SendMessage(dlg, kAddResult, 0, 0);
          ++c->sent;
        }
        c->finished = true;
        ui::WakeThread(dlg);
      });
      return 1;
    case kAddResult:
      if (!c->stop) ui::AddItem(ui::GetDlgItem(dlg, kList), "found");
      return 1;
    case ui::kWmCommand:
      if (ui::CommandId(w) == ui::kIdCancel) {
        c->linesAtCancel = ui::GetItemCount(ui::GetDlgItem(dlg, kList));
        c->stop = true;
        EXPECT_TRUE(ui::WaitServicingSentMessages([c] { return c->finished.load(); }, 10000));
        c->worker.join();
        c->linesAtEnd = ui::GetItemCount(ui::GetDlgItem(dlg, kList));
        ui::EndDialog(dlg, -1);
      }
      return 1;
  }
  return 0;
}

TEST(Messages, CancelStopsAWorkerThatIsSendingWithoutDeadlock) {
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  CancelContext c;
  driver.Expect("PROGRESS")
      .Do([&c](ui::Hwnd) {
        // Let the worker get going: service its sends until a few arrived.
        ui::WaitServicingSentMessages([&c] { return c.sent.load() >= 5; }, 10000);
      })
      .Press(ui::DialogKey::Escape);
  EXPECT_EQ(ui::DialogBoxParam(TestModule(), "PROGRESS", ui::Hwnd::None, CancelProc, reinterpret_cast<ui::LParam>(&c)), -1);
  EXPECT_GE(c.linesAtCancel, 5);
  EXPECT_EQ(c.linesAtEnd, c.linesAtCancel);
}

// A box raised while a dialog sets itself up is answered from its own section.
intptr_t AskAtSetUpProc(ui::Hwnd dlg, uint32_t msg, ui::WParam, ui::LParam) {
  if (msg == ui::kWmInitDialog) {
    int r = ui::MessageBox(dlg, "Not enough memory to load current Access Control List", "t", ui::kMbOkCancel);
    ui::EndDialog(dlg, r);
  }
  return 0;
}

TEST(Messages, ABoxDuringSetUpIsAnsweredByThatDialogsSection) {
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  driver.AnswerMessageBox(ui::kIdOk);  // general answer: not the one used
  driver.Expect("INNER").AnswerMessageBox(ui::kIdCancel, "not enough memory");
  EXPECT_EQ(ui::DialogBox(TestModule(), "INNER", ui::Hwnd::None, AskAtSetUpProc), ui::kIdCancel);
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
  EXPECT_EQ(driver.MessageBoxes()[0].dialog, "INNER");
  EXPECT_EQ(driver.UnusedScript().size(), 1u);
}

}  // namespace
