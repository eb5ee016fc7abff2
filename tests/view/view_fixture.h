// The editor inside the File Manager host, in this process, with the
// headless driver standing in for the administrator; shared by the tests of
// the ACL type dialogs, View Access Control and the server commands.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/fmhost/fm_host.h"
#include "tests/support/test_prefix.h"
#include "ui/headless.h"
#include "ui/inspect.h"
#include "ui/renderer.h"

namespace viewtest {

constexpr char kTitle[] = "Vantoria Access Control Editor";

fmhost::Selection Files(std::vector<std::string> items);
fmhost::Selection Tree(const std::string& directory);

// What a dialog looked like at one moment.
struct Snapshot {
  int step = -1;  // -1 when shown, then after each step
  bool ended = false;
  ui::DialogInfo info;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a menu command on a selection as File Manager delivers it; the
  // message boxes it showed.
  std::vector<ui::MessageBoxRecord> Run(int command, const fmhost::Selection& selection);
  // Opens an ACL type dialog for one object, as the commands do.
  intptr_t Choose(const std::string& path, bool isDirectory);
  intptr_t ChooseToRemove(const std::string& path, bool isDirectory);
  // The module's kind flags as "Global", "Virtual Path", "Browse" joined by ", ".
  static std::string Kinds();

  // Snapshots of every opening of a dialog (name ignoring case), in order.
  std::vector<std::vector<Snapshot>> Openings(const std::string& name) const;
  // The state of the n-th opening when it was shown (fails the test if it
  // was never shown).
  ui::DialogInfo Shown(const std::string& name, size_t opening = 0) const;
  // The texts of a dialog's list items.
  static std::vector<std::string> Items(const ui::DialogInfo& dialog, int id);
  static const ui::ControlInfo& Control(const ui::DialogInfo& dialog, int id);

  std::vector<std::string> MessageTexts() const;

  testsupport::TempPrefix prefix_;
  ui::HeadlessDriver driver_;
  ui::ScopedRenderer use_{&driver_};
  std::vector<std::string> reports_;
  std::unique_ptr<fmhost::Host> host_;
  fmhost::Extension* extension_ = nullptr;
  // Problems the test expects the driver to have recorded.
  size_t expectedProblems_ = 0;

 private:
  std::vector<std::pair<std::string, std::vector<Snapshot>>> openings_;
  std::map<uintptr_t, size_t> open_;  // dialog window -> index into openings_
};

}  // namespace viewtest
