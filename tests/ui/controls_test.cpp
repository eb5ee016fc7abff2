// Control state and notifications in the original's order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/status.h"
#include "tests/ui/fixture.h"
#include "ui/headless.h"

namespace {

using namespace uitest;

// Every notification the WORK dialog receives, with what it could read.
struct WorkLog {
  std::vector<std::string> events;
};
WorkLog* workLog;

std::string Text(ui::Hwnd dlg, int id) {
  char buffer[64];
  ui::GetDlgItemText(dlg, id, buffer, sizeof buffer);
  return buffer;
}

intptr_t WorkProc(ui::Hwnd dlg, uint32_t msg, ui::WParam w, ui::LParam) {
  if (msg == ui::kWmInitDialog) {
    for (const char* m : {"*", "GET", "HEAD", "POST"}) ui::AddItem(ui::GetDlgItem(dlg, kCombo), m);
    ui::SetCurrentSelection(ui::GetDlgItem(dlg, kCombo), 0);
    return 1;
  }
  if (msg == ui::kWmCommand) {
    int id = ui::CommandId(w);
    uint32_t code = ui::CommandCode(w);
    if (id == kCombo && code == ui::kComboSelChange) {
      // The text still shows the old item; the deferred update reads the new one.
      workLog->events.push_back("selchange sel=" + std::to_string(ui::GetCurrentSelection(ui::GetDlgItem(dlg, kCombo))) +
                                " text=" + Text(dlg, kCombo));
      ui::PostMessage(dlg, ui::kWmCommand, ui::MakeCommand(kCombo, ui::kComboEditChange), 0);
    } else if (id == kCombo && code == ui::kComboEditChange) {
      workLog->events.push_back("deferred text=" + Text(dlg, kCombo));
    } else if (id == kTriState || id == kAutoBox) {
      workLog->events.push_back(std::to_string(id) + " clicked, state " + std::to_string(ui::IsDlgButtonChecked(dlg, id)));
    } else if (id == kEdit && code == ui::kEditChange) {
      workLog->events.push_back("edit change " + Text(dlg, kEdit));
    } else if (id == kHostBox && code == ui::kComboEditChange) {
      workLog->events.push_back("host typed " + Text(dlg, kHostBox));
    } else if (id == kList && code == ui::kListSelChange) {
      workLog->events.push_back("list selchange " + std::to_string(ui::GetCurrentSelection(ui::GetDlgItem(dlg, kList))));
    } else if (id == kList && code == ui::kListDoubleClick) {
      workLog->events.push_back("list dblclick");
    } else if (id == ui::kIdOk || id == ui::kIdCancel) {
      ui::EndDialog(dlg, id);
    }
    return 1;
  }
  return 0;
}

class WorkDialog : public ::testing::Test {
 protected:
  void SetUp() override { workLog = &log; }
  intptr_t Run() { return ui::DialogBox(TestModule(), "WORK", ui::Hwnd::None, WorkProc); }
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use{&driver};
  WorkLog log;
};

TEST_F(WorkDialog, ComboTextChangesOnlyAfterItsSelectionChangeWasHandled) {
  driver.Expect("WORK").Select(kCombo, "head").Close(ui::kIdOk);
  EXPECT_EQ(Run(), ui::kIdOk);
  EXPECT_EQ(log.events, (std::vector<std::string>{"selchange sel=2 text=*", "deferred text=HEAD"}));
}

TEST_F(WorkDialog, ThreeStateBoxCyclesAndAutoBoxToggles) {
  auto& s = driver.Expect("WORK");
  for (int i = 0; i < 4; ++i) s.Click(kTriState);
  s.Click(kAutoBox).Click(kAutoBox).Close(ui::kIdOk);
  Run();
  EXPECT_EQ(log.events, (std::vector<std::string>{"105 clicked, state 1", "105 clicked, state 2", "105 clicked, state 0",
                                                  "105 clicked, state 1", "106 clicked, state 1",
                                                  "106 clicked, state 0"}));
}

TEST_F(WorkDialog, RadioClickUnchecksOnlyItsOwnGroup) {
  std::vector<int> states;
  driver.Expect("WORK")
      .Do([](ui::Hwnd dlg) {
        ui::CheckDlgButton(dlg, kRadioA, ui::kChecked);
        ui::CheckDlgButton(dlg, kRadioOther, ui::kChecked);
      })
      .Click(kRadioB)
      .Do([&](ui::Hwnd dlg) {
        for (int id : {kRadioA, kRadioB, kRadioOther}) states.push_back(ui::IsDlgButtonChecked(dlg, id));
      })
      .Close(ui::kIdOk);
  Run();
  EXPECT_EQ(states, (std::vector<int>{0, 1, 1}));
}

TEST_F(WorkDialog, CheckRadioButtonUnchecksEveryControlInTheRange) {
  // A check box whose id lies in the range is cleared too, as the original does.
  int boxState = -1, radioB = -1;
  driver.Expect("WORK")
      .Do([&](ui::Hwnd dlg) {
        ui::CheckDlgButton(dlg, kBoxInRange, ui::kChecked);
        ui::CheckRadioButton(dlg, kRadioA, kRadioOther, kRadioB);
        boxState = ui::IsDlgButtonChecked(dlg, kBoxInRange);
        radioB = ui::IsDlgButtonChecked(dlg, kRadioB);
      })
      .Close(ui::kIdOk);
  Run();
  EXPECT_EQ(boxState, 0);
  EXPECT_EQ(radioB, 1);
  EXPECT_TRUE(log.events.empty());  // setting states notifies nobody
}

TEST_F(WorkDialog, IndeterminateOnlyOnThreeStateBoxes) {
  int tri = -1, plain = -1;
  driver.Expect("WORK")
      .Do([&](ui::Hwnd dlg) {
        ui::CheckDlgButton(dlg, kTriState, ui::kIndeterminate);
        ui::CheckDlgButton(dlg, kAutoBox, ui::kIndeterminate);
        tri = ui::IsDlgButtonChecked(dlg, kTriState);
        plain = ui::IsDlgButtonChecked(dlg, kAutoBox);
      })
      .Close(ui::kIdOk);
  Run();
  EXPECT_EQ(tri, 2);
  EXPECT_EQ(plain, 1);
}

TEST_F(WorkDialog, EditTextChangesNotifyAndTypingIsCutToTheLimit) {
  std::string stored;
  driver.Expect("WORK")
      .Do([](ui::Hwnd dlg) { ui::SetDlgItemText(dlg, kEdit, "C:\\a\\b.sac"); })
      .Type(kEdit, "0123456789")
      .Type(kHostBox, "*.example.com")
      .Do([&](ui::Hwnd dlg) { stored = Text(dlg, kEdit); })
      .Close(ui::kIdOk);
  Run();
  EXPECT_EQ(stored, "01234567");
  EXPECT_EQ(log.events, (std::vector<std::string>{"edit change C:\\a\\b.sac", "edit change 01234567",
                                                  "host typed *.example.com"}));
}

TEST_F(WorkDialog, ListSelectionAndDoubleClickNotify) {
  driver.Expect("WORK")
      .Do([](ui::Hwnd dlg) {
        for (const char* t : {"a", "b", "c"}) ui::AddItem(ui::GetDlgItem(dlg, kList), t);
      })
      .Select(kList, "B")
      .DoubleClick(kList, "c")
      .Close(ui::kIdOk);
  Run();
  EXPECT_EQ(log.events, (std::vector<std::string>{"list selchange 1", "list selchange 2", "list dblclick"}));
}

TEST_F(WorkDialog, DisabledOrHiddenControlsCannotBeUsed) {
  driver.SetIdleTimeout(0);
  driver.Expect("WORK")
      .Do([](ui::Hwnd dlg) {
        ui::EnableWindow(ui::GetDlgItem(dlg, kTriState), false);
        ui::ShowWindow(ui::GetDlgItem(dlg, kEdit), false);
      })
      .Click(kTriState)
      .Type(kEdit, "x")
      .Click(999)
      .Close(ui::kIdCancel);
  EXPECT_EQ(Run(), ui::kIdCancel);
  EXPECT_TRUE(log.events.empty());
  auto problems = driver.Problems();
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[2].find("no control 999"), std::string::npos);
}

TEST_F(WorkDialog, EnterClicksTheDefaultButtonUnlessItIsDisabled) {
  driver.Expect("WORK")
      .Do([](ui::Hwnd dlg) { ui::EnableWindow(ui::GetDlgItem(dlg, ui::kIdOk), false); })
      .Press(ui::DialogKey::Enter)
      .Do([](ui::Hwnd dlg) { ui::EnableWindow(ui::GetDlgItem(dlg, ui::kIdOk), true); })
      .Press(ui::DialogKey::Enter);
  EXPECT_EQ(Run(), ui::kIdOk);
  EXPECT_EQ(driver.Problems().size(), 1u);  // the first Enter did nothing
}

TEST_F(WorkDialog, DialogHookSeesControlStateAfterEachStep) {
  std::vector<std::string> seen;
  driver.SetDialogHook([&](const ui::DialogEvent& e) {
    if (e.ended) return;
    ui::DialogInfo info;
    ASSERT_TRUE(ui::GetDialogInfo(e.dialog, &info));
    const ui::ControlInfo* combo = ui::FindControl(info, kCombo);
    seen.push_back(std::to_string(e.step) + ":" + combo->text + (ui::FindControl(info, kOpen)->enabled ? "" : " open-off"));
  });
  driver.Expect("WORK").Select(kCombo, "POST").Do([](ui::Hwnd dlg) { ui::EnableWindow(ui::GetDlgItem(dlg, kOpen), false); }).Close(1);
  Run();
  EXPECT_EQ(seen, (std::vector<std::string>{"-1:*", "0:POST", "1:POST open-off"}));
}

// List operations, outside any dialog flow: a dialog kept open by a Do step.
class Lists : public WorkDialog {
 protected:
  void Check(std::function<void(ui::Hwnd dlg)> body) {
    driver.Expect("WORK").Do(std::move(body)).Close(ui::kIdOk);
    Run();
  }
};

TEST_F(Lists, InsertAtTopMovesItemsWithTheirDataAndSelection) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd list = ui::GetDlgItem(dlg, kList);
    EXPECT_EQ(ui::AddItem(list, "ann"), 0);
    EXPECT_EQ(ui::AddItem(list, "bob"), 1);
    ui::SetItemData(list, 0, 10);
    ui::SetItemData(list, 1, 11);
    ui::SetCurrentSelection(list, 1);
    EXPECT_EQ(ui::InsertItem(list, 0, "+"), 0);
    EXPECT_EQ(ui::InsertItem(list, 0, "*"), 0);
    EXPECT_EQ(ui::InsertItem(list, -1, "zed"), 4);
    EXPECT_EQ(ui::InsertItem(list, 9, "bad"), -1);
    char text[8];
    std::vector<std::string> items;
    for (int i = 0; i < ui::GetItemCount(list); ++i) {
      ui::GetItemText(list, i, text, sizeof text);
      items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"*", "+", "ann", "bob", "zed"}));
    EXPECT_EQ(ui::GetItemData(list, 2), 10);
    EXPECT_EQ(ui::GetItemData(list, 3), 11);
    EXPECT_EQ(ui::GetCurrentSelection(list), 3);
    EXPECT_EQ(ui::DeleteItem(list, 3), 4);  // the selected one: none selected
    EXPECT_EQ(ui::GetCurrentSelection(list), -1);
    EXPECT_EQ(ui::GetItemData(list, 7), -1);
    EXPECT_EQ(ui::DeleteItem(list, 7), -1);
  });
}

TEST_F(Lists, FindStringExactIgnoresCaseAndWrapsFromTheStart) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd list = ui::GetDlgItem(dlg, kList);
    for (const char* t : {"Default", "intranet", "DEFAULT", "Def"}) ui::AddItem(list, t);
    struct Case { int start; const char* text; int found; };
    for (Case c : std::vector<Case>{{-1, "default", 0}, {0, "default", 2}, {2, "default", 0}, {-1, "def", 3},
                                    {-1, "defaul", -1}, {-1, "", -1}}) {
      EXPECT_EQ(ui::FindItemExact(list, c.start, c.text), c.found) << c.start << " " << c.text;
    }
    EXPECT_EQ(ui::FindItemPrefix(list, -1, "INTRA"), 1);
  });
}

TEST_F(Lists, TextReadsAreBoundedAndTerminated) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd list = ui::GetDlgItem(dlg, kList);
    ui::AddItem(list, "Allow-user:\t*, ann, *, Default");
    char small[6] = "xxxxx";
    EXPECT_EQ(ui::GetItemText(list, 0, small, sizeof small), 5);
    EXPECT_STREQ(small, "Allow");
    EXPECT_EQ(ui::GetItemTextLength(list, 0), 30);
    EXPECT_EQ(ui::GetItemText(list, 1, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    ui::SetDlgItemText(dlg, kLabel, "Current Browse Access Control:");
    char label[8];
    EXPECT_EQ(ui::GetDlgItemText(dlg, kLabel, label, sizeof label), 7);
    EXPECT_STREQ(label, "Current");
    EXPECT_EQ(ui::GetDlgItemText(dlg, kLabel, label, 0), 0);
    ui::TextBuffer b{label, 4};
    EXPECT_EQ(ui::SendDlgItemMessage(dlg, kList, ui::kLbGetText, 0, reinterpret_cast<ui::LParam>(&b)), 3);
    EXPECT_STREQ(label, "All");
  });
}

TEST_F(Lists, MultipleSelection) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd multi = ui::GetDlgItem(dlg, kMulti);
    ui::Hwnd single = ui::GetDlgItem(dlg, kList);
    for (const char* t : {"a", "b", "c", "d"}) ui::AddItem(multi, t);
    EXPECT_TRUE(ui::SetItemSelected(multi, -1, true));
    EXPECT_EQ(ui::GetSelectedCount(multi), 4);
    EXPECT_TRUE(ui::SetItemSelected(multi, -1, false));
    ui::SetItemSelected(multi, 3, true);
    ui::SetItemSelected(multi, 1, true);
    int picked[4] = {};
    EXPECT_EQ(ui::GetSelectedItems(multi, picked, 4), 2);
    EXPECT_EQ(picked[0], 1);
    EXPECT_EQ(picked[1], 3);
    EXPECT_EQ(ui::GetSelectedItems(multi, picked, 1), 1);
    EXPECT_EQ(ui::IsItemSelected(multi, 3), 1);
    EXPECT_EQ(ui::IsItemSelected(multi, 0), 0);
    EXPECT_EQ(ui::GetCurrentSelection(multi), 1);  // the caret
    EXPECT_EQ(ui::SetCurrentSelection(multi, 0), -1);
    EXPECT_FALSE(ui::SetItemSelected(single, 0, true));
    EXPECT_EQ(ui::GetSelectedCount(single), -1);
    EXPECT_EQ(ui::InsertItem(multi, 0, "top"), 0);
    EXPECT_EQ(ui::IsItemSelected(multi, 4), 1);  // selection moves with its item
  });
}

TEST_F(Lists, UserSelectsSeveralItems) {
  std::vector<int> selected;
  driver.Expect("WORK")
      .Do([](ui::Hwnd dlg) {
        for (const char* t : {"a", "b", "c"}) ui::AddItem(ui::GetDlgItem(dlg, kMulti), t);
        ui::SetItemSelected(ui::GetDlgItem(dlg, kMulti), 1, true);
      })
      .SelectMany(kMulti, {"a", "C"})
      .Do([&](ui::Hwnd dlg) {
        int picked[3];
        int n = ui::GetSelectedItems(ui::GetDlgItem(dlg, kMulti), picked, 3);
        selected.assign(picked, picked + n);
      })
      .Close(ui::kIdOk);
  Run();
  EXPECT_EQ(selected, (std::vector<int>{0, 2}));
}

TEST_F(Lists, SortedListsAndComboSelectionText) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd sorted = ui::GetDlgItem(dlg, kSortedList);
    for (const char* t : {"intranet", "Default", "b", "_x"}) ui::AddItem(sorted, t);
    char text[16];
    std::vector<std::string> items;
    for (int i = 0; i < 4; ++i) {
      ui::GetItemText(sorted, i, text, sizeof text);
      items.push_back(text);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"_x", "b", "Default", "intranet"}));
    ui::Hwnd combo = ui::GetDlgItem(dlg, kCombo);
    EXPECT_EQ(ui::SetCurrentSelection(combo, 3), 3);
    EXPECT_EQ(Text(dlg, kCombo), "POST");
    EXPECT_EQ(ui::SetCurrentSelection(combo, 9), -1);
    EXPECT_EQ(Text(dlg, kCombo), "");
    EXPECT_TRUE(ui::SetDlgItemText(dlg, kCombo, "get"));  // a drop-down list selects the item
    EXPECT_EQ(ui::GetCurrentSelection(combo), 1);
    EXPECT_FALSE(ui::SetDlgItemText(dlg, kCombo, "PUT"));
  });
}

TEST_F(Lists, TabStopsExtentAndLimits) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd list = ui::GetDlgItem(dlg, kList);
    int stop = 80;
    EXPECT_TRUE(ui::SetTabStops(list, 1, &stop));
    EXPECT_TRUE(ui::SetHorizontalExtent(list, 1416));
    EXPECT_EQ(ui::GetHorizontalExtent(list), 1416);
    int stops[2] = {};
    EXPECT_EQ(ui::GetTabStops(list, stops, 2), 1);
    EXPECT_EQ(stops[0], 80);
    EXPECT_EQ(ui::GetTextLimit(ui::GetDlgItem(dlg, kEdit)), 8);
    EXPECT_TRUE(ui::LimitText(ui::GetDlgItem(dlg, kHostBox), 256));
    EXPECT_EQ(ui::GetTextLimit(ui::GetDlgItem(dlg, kHostBox)), 256);
    EXPECT_FALSE(ui::SetTabStops(ui::GetDlgItem(dlg, kEdit), 1, &stop));
  });
}

TEST_F(Lists, AddingItemsFromAnotherThreadGoesThroughTheDialogsThread) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd list = ui::GetDlgItem(dlg, kList);
    std::thread worker([list] {
      for (int i = 0; i < 50; ++i) ui::AddItem(list, "found");
    });
    while (ui::GetItemCount(list) < 50) {
      ui::WaitMessage(-1);
      ui::PumpMessages();
    }
    worker.join();
    EXPECT_EQ(ui::GetItemCount(list), 50);
  });
}

TEST_F(Lists, WindowStateCalls) {
  Check([](ui::Hwnd dlg) {
    ui::Hwnd open = ui::GetDlgItem(dlg, kOpen);
    EXPECT_EQ(ui::GetParent(open), dlg);
    EXPECT_EQ(ui::GetDlgCtrlID(open), kOpen);
    EXPECT_FALSE(ui::EnableWindow(open, false));  // was enabled
    EXPECT_TRUE(ui::EnableWindow(open, true));    // was disabled
    EXPECT_TRUE(ui::ShowWindow(open, false));     // was visible
    EXPECT_FALSE(ui::IsWindowVisible(open));
    ui::SetFocus(open);
    EXPECT_EQ(ui::GetFocus(), open);
    EXPECT_EQ(ui::SetWindowUserData(open, 42), 0);
    EXPECT_EQ(ui::GetWindowUserData(open), 42);
    EXPECT_TRUE(ui::SetWindowText(dlg, "1 Access Control entry for file C:\\www\\a.htm"));
    char title[64];
    ui::GetWindowText(dlg, title, sizeof title);
    EXPECT_STREQ(title, "1 Access Control entry for file C:\\www\\a.htm");
    platform::SetLastError(0);
    EXPECT_EQ(ui::GetDlgItem(dlg, 4242), ui::Hwnd::None);
    EXPECT_EQ(platform::LastError(), ui::kErrorControlIdNotFound);
  });
}

}  // namespace
