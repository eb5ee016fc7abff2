// The server commands: the ACL cache flush against the service stand-in in
// each of its behaviours, and the configuration applet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/process.h"
#include "tests/view/view_fixture.h"
#include "ui/services.h"

namespace viewtest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int kFlush = editor::kCmdFlush;

std::vector<uint32_t> g_slept;
void RecordSleep(uint32_t milliseconds, void*) { g_slept.push_back(milliseconds); }

class ServerCommands : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    g_slept.clear();
    platform::process_testing::SetSleepHook(RecordSleep, nullptr);
    log_ = prefix_.dir() + "/service.log";
  }
  void TearDown() override {
    platform::process_testing::SetSleepHook(nullptr, nullptr);
    if (started_) testsupport::RunProgram("vantsvc", {"--stop"});
    EditorTest::TearDown();
  }

  void Register() { ASSERT_EQ(testsupport::RunProgram("vantsvc", {"--register"}).status, 0); }
  void StartService(std::vector<std::string> behaviour = {}) {
    Register();
    std::vector<std::string> args = {"--start", "--lifetime", "120", "--log", log_};
    args.insert(args.end(), behaviour.begin(), behaviour.end());
    testsupport::RunResult r = testsupport::RunProgram("vantsvc", args);
    ASSERT_EQ(r.status, 0) << r.err;
    started_ = true;
  }
  std::vector<ui::MessageBoxRecord> Flush() { return Run(kFlush, Files({})); }

  std::string log_;
  bool started_ = false;
};

TEST_F(ServerCommands, ARunningServiceTakesTheFlushAndItIsSaid) {
  StartService();
  driver_.AnswerMessageBox(ui::kIdOk, "emptied its ACL cache");
  std::vector<ui::MessageBoxRecord> boxes = Flush();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The Vantoria server has emptied its ACL cache: changed File and Browse Access Control and "
            "passwords take effect now.");
  EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Information);
  EXPECT_THAT(driver_.Cursors(), ElementsAre("wait", "arrow"));
  EXPECT_THAT(g_slept, IsEmpty());
  EXPECT_THAT(prefix_.ReadFile(log_), HasSubstr("control 128 flushed\n"));
}

TEST_F(ServerCommands, AServiceThatCannotBeReachedIsReported) {
  struct Case {
    const char* what;
    std::vector<std::string> behaviour;  // empty: not started
    bool registered;
    const char* error;
  };
  const Case cases[] = {
      {"not installed", {}, false, "No service of that name is installed"},
      {"stopped", {}, true, "The service is not running"},
      {"refusing", {"--on-flush", "refuse"}, true, "The service cannot take that request at the moment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.registered) Register();
    if (!c.behaviour.empty()) StartService(c.behaviour);
    driver_.AnswerMessageBox(ui::kIdOk, "cannot be contacted");
    std::vector<ui::MessageBoxRecord> boxes = Flush();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("The Vantoria Service cannot be contacted, error is ") + c.error);
    EXPECT_EQ(boxes[0].title, kTitle);
    EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Information);
    EXPECT_EQ(boxes[0].buttons, ui::MessageBoxButtons::Ok);
  }
  EXPECT_THAT(driver_.Cursors(), IsEmpty());
}

TEST_F(ServerCommands, TheWaitFollowsTheCheckpoint) {
  struct Case {
    const char* what;
    std::vector<std::string> behaviour;
    std::vector<uint32_t> waits;
    bool expectedState;
  };
  const Case cases[] = {
      // Progress at every look: a wait hint per pass until it runs again.
      {"moving", {"--on-flush", "pending", "--moves", "3", "--wait-hint", "25"}, {25, 25, 25}, true},
      // No progress in two hints: no longer waited for.
      {"stuck", {"--on-flush", "pending", "--moves", "0", "--wait-hint", "40"}, {40, 40}, false},
      // Stops on the flush: stop pending, then stopped for good.
      {"stopping", {"--on-flush", "stop", "--wait-hint", "5"}, {5, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartService(c.behaviour);
    g_slept.clear();
    size_t cursors = driver_.Cursors().size();
    driver_.AnswerMessageBox(ui::kIdOk, c.expectedState ? "emptied its ACL cache" : "not in the expected state");
    std::vector<ui::MessageBoxRecord> boxes = Flush();
    EXPECT_EQ(g_slept, c.waits);
    std::vector<std::string> all = driver_.Cursors();
    std::vector<std::string> changes(all.begin() + static_cast<long>(cursors), all.end());
    EXPECT_THAT(changes, ElementsAre("wait", "arrow"));
    if (c.expectedState) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_THAT(boxes[0].text, HasSubstr("emptied its ACL cache"));
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "The Vantoria service is not in the expected state");
      EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Information);
    }
    testsupport::RunProgram("vantsvc", {"--stop"});
  }
}

class ConfigApplet : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    const char* path = getenv("PATH");
    oldPath_ = path ? path : "";
    // No launcher on the search path but the prefix's.
    std::string empty = prefix_.dir() + "/nothing";
    prefix_.WriteFile(empty + "/.keep", "");
    setenv("PATH", empty.c_str(), 1);
    record_ = prefix_.dir() + "/applets";
    setenv("VANTORIA_CONTROL_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("VANTORIA_CONTROL_RECORD");
    EditorTest::TearDown();
  }
  std::string oldPath_;
  std::string record_;
};

TEST_F(ConfigApplet, StartsTheControlPanelWithTheApplet) {
  // The launcher as an installation has it: CONTROL.EXE in the system directory.
  ASSERT_EQ(symlink(testsupport::BinPath("control").c_str(),
                    prefix_.DriveC("WINNT/system32/CONTROL.EXE").c_str()),
            0);
  prefix_.WriteFile(prefix_.DriveC("WINNT/system32/quirn.cpl"), "applet");
  EXPECT_THAT(Run(editor::kCmdConfigure, Files({})), IsEmpty());
  // The editor does not wait for it; the launcher records what it opened.
  std::string opened;
  for (int i = 0; i < 500 && opened.empty(); ++i) {
    if (access(record_.c_str(), F_OK) == 0) opened = prefix_.ReadFile(record_);
    if (opened.empty()) usleep(10000);
  }
  EXPECT_EQ(opened, "quirn.cpl C:\\WINNT\\system32\\quirn.cpl\n");
}

TEST_F(ConfigApplet, WithoutALauncherTheAdministratorIsTold) {
  driver_.AnswerMessageBox(ui::kIdOk, "Control Panel");
  std::vector<ui::MessageBoxRecord> boxes = Run(editor::kCmdConfigure, Files({}));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot start the Control Panel Applet, error is There is no file of that name");
  EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Warning);
  EXPECT_EQ(boxes[0].title, kTitle);
}

}  // namespace
}  // namespace viewtest
