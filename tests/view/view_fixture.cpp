// The editor in the File Manager host, in this process.
#include "tests/view/view_fixture.h"

#include <strings.h>

#include <gmock/gmock.h>

#include "editor/editor.h"
#include "platform/unc.h"
#include "ui/fmext.h"

namespace viewtest {

fmhost::Selection Files(std::vector<std::string> items) {
  fmhost::Selection selection;
  selection.focus = kFmFocusDirectory;
  selection.items = std::move(items);
  return selection;
}

fmhost::Selection Tree(const std::string& directory) {
  fmhost::Selection selection;
  selection.focus = kFmFocusTree;
  selection.directory = directory;
  return selection;
}

void EditorTest::SetUp() {
  editor::ProcessAttach();
  host_ = std::make_unique<fmhost::Host>([this](const std::string& line) { reports_.push_back(line); });
  ASSERT_TRUE(host_->Attach("QUIRN File Manager Extension", "aclfm.dll", &editor::ExtensionProc));
  extension_ = &host_->extensions().front();
  driver_.SetIdleTimeout(1000);
  driver_.SetDialogHook([this](const ui::DialogEvent& event) {
    Snapshot snapshot;
    snapshot.step = event.step;
    snapshot.ended = event.ended;
    ui::GetDialogInfo(event.dialog, &snapshot.info);
    uintptr_t key = static_cast<uintptr_t>(event.dialog);
    auto at = open_.find(key);
    if (at == open_.end()) {
      openings_.push_back({snapshot.info.name, {}});
      at = open_.emplace(key, openings_.size() - 1).first;
    }
    openings_[at->second].second.push_back(snapshot);
    if (event.ended) open_.erase(at);
  });
}

void EditorTest::TearDown() {
  EXPECT_EQ(driver_.Problems().size(), expectedProblems_)
      << ::testing::PrintToString(driver_.Problems());
  EXPECT_THAT(driver_.UnusedScript(), ::testing::IsEmpty());
  driver_.SetDialogHook(nullptr);
  host_.reset();
  editor::Module().contextHelp = false;
  platform::unc_testing::SetMountTable(nullptr);
  editor::RegisterEditorResources();
}

std::vector<ui::MessageBoxRecord> EditorTest::Run(int command, const fmhost::Selection& selection) {
  size_t before = driver_.MessageBoxes().size();
  host_->SetSelection(selection);
  EXPECT_EQ(host_->Command(*extension_, command), 1);
  std::vector<ui::MessageBoxRecord> boxes = driver_.MessageBoxes();
  return {boxes.begin() + static_cast<long>(before), boxes.end()};
}

namespace {
void SelectOne(const std::string& path, bool isDirectory) {
  editor::SelectedObject& selected = editor::Selected();
  selected.count = 1;
  selected.focus = kFmFocusDirectory;
  selected.is_directory = isDirectory;
  snprintf(selected.path, sizeof selected.path, "%s", path.c_str());
}
}  // namespace

intptr_t EditorTest::Choose(const std::string& path, bool isDirectory) {
  SelectOne(path, isDirectory);
  return editor::ChooseAclType(host_->window());
}

intptr_t EditorTest::ChooseToRemove(const std::string& path, bool isDirectory) {
  SelectOne(path, isDirectory);
  return editor::ChooseAclTypesToRemove(host_->window());
}

std::string EditorTest::Kinds() {
  std::string kinds;
  const char* names[] = {"Global", "Virtual Path", "Browse", "File"};
  for (int kind = 0; kind < kAclKindCount; ++kind) {
    if (!editor::Module().aclKind[kind]) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += names[kind];
  }
  return kinds;
}

std::vector<std::vector<Snapshot>> EditorTest::Openings(const std::string& name) const {
  std::vector<std::vector<Snapshot>> out;
  for (const auto& [opened, snapshots] : openings_) {
    if (strcasecmp(opened.c_str(), name.c_str()) == 0) out.push_back(snapshots);
  }
  return out;
}

ui::DialogInfo EditorTest::Shown(const std::string& name, size_t opening) const {
  std::vector<std::vector<Snapshot>> all = Openings(name);
  if (opening >= all.size()) {
    ADD_FAILURE() << name << " opened " << all.size() << " times";
    return {};
  }
  for (const Snapshot& s : all[opening]) {
    if (s.step == -1 && !s.ended) return s.info;
  }
  ADD_FAILURE() << name << " was not shown";
  return {};
}

std::vector<std::string> EditorTest::Items(const ui::DialogInfo& dialog, int id) {
  std::vector<std::string> items;
  for (const ui::ItemInfo& item : Control(dialog, id).items) items.push_back(item.text);
  return items;
}

const ui::ControlInfo& EditorTest::Control(const ui::DialogInfo& dialog, int id) {
  static const ui::ControlInfo none;
  const ui::ControlInfo* control = ui::FindControl(dialog, id);
  if (control == nullptr) {
    ADD_FAILURE() << "no control " << id << " in " << dialog.name;
    return none;
  }
  return *control;
}

std::vector<std::string> EditorTest::MessageTexts() const {
  std::vector<std::string> texts;
  for (const ui::MessageBoxRecord& box : driver_.MessageBoxes()) texts.push_back(box.text);
  return texts;
}

}  // namespace viewtest
