// The editor inside the File Manager host, in this process, with the
// headless driver standing in for the administrator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "hosts/fmhost/fm_host.h"
#include "platform/errors.h"
#include "platform/status.h"
#include "tests/support/test_prefix.h"
#include "ui/fmext.h"
#include "ui/headless.h"
#include "ui/menu.h"
#include "ui/renderer.h"
#include "ui/resources.h"
#include "ui/services.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

constexpr char kTitle[] = "Vantoria Access Control Editor";
constexpr char kFile[] = "C:\\www\\index.htm";
constexpr char kDirectory[] = "C:\\www\\docs";
constexpr char kAclFile[] = "C:\\www\\$QUIRN$.ACL\\index.htm";
constexpr char kAclDirectory[] = "C:\\www\\$QUIRN$.ACL";
constexpr char kBrowseAcl[] = "C:\\www\\$QUIRN$.DAC";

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

fmhost::Selection Focus(int focus) {
  fmhost::Selection selection;
  selection.focus = focus;
  return selection;
}

// A document tree with a File ACL, a Browse ACL and a subdirectory.
void MakeSite(const testsupport::TempPrefix& prefix) {
  prefix.WriteFile(prefix.DriveC("www/index.htm"), "<html></html>");
  prefix.WriteFile(prefix.DriveC("www/about.htm"), "<html></html>");
  prefix.WriteFile(prefix.DriveC("www/$QUIRN$.ACL/index.htm"), "Allow-user:\tGET, joe, *, Web\r\n");
  prefix.WriteFile(prefix.DriveC("www/$QUIRN$.DAC"), "");
  prefix.WriteFile(prefix.DriveC("www/docs/a.htm"), "");
}

class EditorInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSite(prefix_);
    editor::ProcessAttach();
    host_ = std::make_unique<fmhost::Host>(
        [this](const std::string& line) { reports_.push_back(line); });
    ASSERT_TRUE(host_->Attach("QUIRN File Manager Extension", "aclfm.dll", &editor::ExtensionProc));
    extension_ = &host_->extensions().front();
  }
  void TearDown() override {
    host_.reset();
    editor::RegisterEditorResources();
  }

  // Runs a command on a selection; the message boxes it showed.
  std::vector<ui::MessageBoxRecord> Run(int command, const fmhost::Selection& selection) {
    size_t before = driver_.MessageBoxes().size();
    host_->SetSelection(selection);
    EXPECT_EQ(host_->Command(*extension_, command), 1);
    std::vector<ui::MessageBoxRecord> boxes = driver_.MessageBoxes();
    return {boxes.begin() + static_cast<long>(before), boxes.end()};
  }

  std::vector<std::string> DialogsOpened(size_t from = 0) const {
    std::vector<std::string> names;
    std::vector<ui::DialogRecord> dialogs = driver_.Dialogs();
    for (size_t i = from; i < dialogs.size(); ++i) names.push_back(dialogs[i].name);
    return names;
  }

  testsupport::TempPrefix prefix_;
  ui::HeadlessDriver driver_;
  ui::ScopedRenderer use_{&driver_};
  std::vector<std::string> reports_;
  std::unique_ptr<fmhost::Host> host_;
  fmhost::Extension* extension_ = nullptr;
};

TEST_F(EditorInHost, LoadHandsOverTheVantoriaMenuAsTheResourceHasIt) {
  EXPECT_EQ(extension_->menuName, "&Vantoria");
  EXPECT_TRUE(reports_.empty());
  std::vector<std::string> items;
  for (const fmhost::MenuItem& item : host_->MenuItems(*extension_)) {
    items.push_back(item.separator ? "-" : std::to_string(item.command) + " " + item.text + " " +
                                               (item.enabled ? "enabled" : "greyed"));
  }
  EXPECT_THAT(items, ElementsAre("5 &Test Access Control... greyed",
                                 "3 &Edit Access Control... greyed",
                                 "7 &View Access Control... greyed",
                                 "2 &Remove Access Control... greyed", "4 &Find Objects... greyed",
                                 "-", "6 Flush Server ACL &Cache greyed", "-",
                                 "8 Configure &Vantoria... enabled"));
  // The items carry the delta File Manager gave.
  EXPECT_EQ(editor::Module().menuDelta, extension_->menuDelta);
  EXPECT_EQ(editor::Module().fileManager, host_->window());
  EXPECT_EQ(std::string(editor::Module().helpFile), "C:\\WINNT\\system32\\WEBMAIN.HLP");
}

TEST_F(EditorInHost, LoadRecordIsFilledAsTheInterfaceNumbersIt) {
  FMS_LOAD load;
  memset(load.menuName, 'x', sizeof load.menuName);
  load.menuDelta = 700;
  ASSERT_EQ(extension_->proc(host_->window(), kFmEventLoad, reinterpret_cast<ui::LParam>(&load)), 1);
  EXPECT_EQ(load.size, 52u);
  EXPECT_STREQ(load.menuName, "&Vantoria");
  EXPECT_TRUE(ui::IsMenu(load.menu));
  EXPECT_EQ(editor::Module().menuDelta, 700);
}

TEST_F(EditorInHost, SelectionCommandsNeedAnObjectOrTheTreeFocus) {
  struct Case {
    const char* what;
    fmhost::Selection selection;
    bool selectionCommands;
  };
  const Case cases[] = {
      {"nothing selected, file list focused", Focus(kFmFocusDirectory), false},
      {"nothing selected, tree focused", Tree("C:\\www"), true},
      {"nothing selected, drive bar focused", Focus(kFmFocusDrives), false},
      {"nothing selected, search window focused", Focus(kFmFocusSearch), false},
      {"one file", Files({kFile}), true},
      {"three objects", Files({kFile, "C:\\www\\about.htm", kDirectory}), true},
      {"nothing again", Focus(kFmFocusDirectory), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_->SetSelection(c.selection);
    host_->InitMenu(*extension_);
    for (const fmhost::MenuItem& item : host_->MenuItems(*extension_)) {
      if (item.separator) continue;
      bool always = item.command == editor::kCmdFlush || item.command == editor::kCmdConfigure;
      EXPECT_EQ(item.enabled, always || c.selectionCommands) << item.text;
    }
  }
}

TEST_F(EditorInHost, RefreshRereadsTheSelectionAndUpdatesTheStates) {
  host_->SetSelection(Tree("C:\\www"));
  host_->Refresh();
  EXPECT_EQ(editor::Selected().count, 1);
  EXPECT_TRUE(host_->MenuItems(*extension_)[1].enabled);  // Edit
  host_->SetSelection(Focus(kFmFocusDirectory));
  host_->Refresh();
  EXPECT_EQ(editor::Selected().count, 0);
  EXPECT_FALSE(host_->MenuItems(*extension_)[1].enabled);
}

TEST_F(EditorInHost, ToolbarHasSevenButtonsOverBitmap111) {
  ASSERT_TRUE(extension_->hasToolbar);
  std::vector<int> commands;
  for (const fmhost::ToolbarButton& button : extension_->buttons) {
    commands.push_back(button.command);
    EXPECT_EQ(button.helpStringId, button.command);
    EXPECT_EQ(button.style, 0);
  }
  EXPECT_THAT(commands, ElementsAre(5, 3, 7, 2, 4, 6, 8));
  EXPECT_EQ(extension_->bitmapId, 111);
  EXPECT_EQ(extension_->bitmapCount, 7);

  const ui::BitmapTemplate* bitmap = ui::FindBitmap(ui::FindResourceModule("aclfm.dll"), 111);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->width, 112);
  EXPECT_EQ(bitmap->height, 15);
  EXPECT_EQ(bitmap->bitsPerPixel, 4);
  EXPECT_EQ(bitmap->pixels.size(), 56u * 15u);

  const ui::CursorTemplate* cursor = ui::FindCursorTemplate(ui::FindResourceModule("aclfm.dll"), 106);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->width, 32);
  EXPECT_EQ(cursor->height, 32);
  EXPECT_EQ(cursor->andMask.size(), 128u);

  // The buttons' texts come from the string table, which has no 4 and 5.
  std::vector<std::string> texts;
  for (const fmhost::ToolbarButton& button : extension_->buttons)
    texts.push_back(host_->ButtonHelp(*extension_, button));
  EXPECT_EQ(texts[0], "");  // 5
  EXPECT_EQ(texts[4], "");  // 4
  EXPECT_EQ(texts[5], "Tell Vantoria to reload it's ACL cache. This ensures any changes will take affect.");
  EXPECT_EQ(texts[6], "Start the Control Panel Applet to configure the Vantoria Server");
}

TEST_F(EditorInHost, HelpStringsFillTheStatusBarWithinTheirField) {
  struct Case {
    int command;
    const char* text;  // null: none, the field stays as it was
  };
  const Case cases[] = {
      {-1, "Find, remove, test or edit Vantoria Access Control on the selected objects (files "
           "and/or directories)"},
      {2, "Remove Vantoria Access Control from the selected objects (files or directories)"},
      {3, "Add or change the Vantoria Access Control associated with the selected objects (files "
          "or directories)"},
      {4, "Find objects (files and/or directories) with Vantoria Access control"},
      {5, "Test the Vantoria Access Control associated with the selected objects (files or "
          "directories)"},
      {6, "Tell the Vantoria Server to flush the Access Control cache"},
      {7, "Show the Vantoria Access Control associated with the selected objects (files or "
          "directories)"},
      {8, "Start the Control Panel Applet to configure the Vantoria Server"},
      {0, nullptr}, {1, nullptr}, {9, nullptr}, {100, nullptr}, {-2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // A field full of old text, without a terminator.
    FMS_HELPSTRING help;
    help.command = c.command;
    help.menu = extension_->menu;
    memset(help.text, 'x', sizeof help.text);
    EXPECT_EQ(extension_->proc(host_->window(), kFmEventHelpString, reinterpret_cast<ui::LParam>(&help)), 0);
    EXPECT_EQ(help.text[sizeof help.text - 1], '\0');
    if (c.text == nullptr) {
      EXPECT_EQ(std::string(help.text), std::string(127, 'x'));
    } else {
      EXPECT_EQ(std::string(help.text), c.text);
      EXPECT_EQ(host_->HelpString(*extension_, c.command), c.text);
    }
  }
}

TEST_F(EditorInHost, HelpOnAMenuItemOpensItsTopic) {
  const std::pair<int, uintptr_t> contexts[] = {{2, 4526}, {3, 4512}, {4, 4524}, {5, 4523},
                                               {6, 4550}, {7, 4556}, {8, 3013}};
  for (const auto& [command, context] : contexts) host_->HelpForItem(*extension_, command);
  for (int other : {-1, 0, 1, 9, 104}) host_->HelpForItem(*extension_, other);

  std::vector<ui::HelpRecord> help = driver_.HelpRequests();
  ASSERT_EQ(help.size(), 7u);
  for (size_t i = 0; i < help.size(); ++i) {
    EXPECT_EQ(help[i].file, "C:\\WINNT\\system32\\WEBMAIN.HLP");
    EXPECT_EQ(help[i].command, ui::kHelpContext);
    EXPECT_EQ(help[i].context, contexts[i].second);
  }
}

TEST_F(EditorInHost, GuardRefusesAclArtefactsAndEmptySelectionsWithTheVerb) {
  struct Case {
    int command;
    fmhost::Selection selection;
    const char* message;  // null: the guard lets it pass
  };
  const Case cases[] = {
      {3, Files({kAclFile}), "Cannot edit access control on access control file/directory"},
      {2, Files({kAclFile}), "Cannot delete access control on access control file/directory"},
      {5, Files({kBrowseAcl}), "Cannot test access control on access control file/directory"},
      {7, Files({kAclDirectory}), "Cannot view access control on access control file/directory"},
      {3, Tree(kAclDirectory), "Cannot edit access control on access control file/directory"},
      {3, Focus(kFmFocusDirectory), "You must select an object (file/directory) to edit access control"},
      {2, Focus(kFmFocusDirectory), "You must select an object (file/directory) to delete access control"},
      {5, Focus(kFmFocusDrives), "You must select an object (file/directory) to test access control"},
      {7, Focus(kFmFocusSearch), "You must select an object (file/directory) to view access control"},
      {4, Focus(kFmFocusDirectory), "You must select an object (file/directory) to do find objects"},
      // Find has no guard; the others look at one object only.
      {4, Files({kAclFile}), nullptr},
      {3, Files({kFile, kAclFile}), nullptr},
      {3, Files({kFile}), nullptr},
      {2, Tree("C:\\www"), nullptr},
  };
  // The two edits that pass the guard open the edit dialog.
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + " " +
                 (c.selection.items.empty() ? c.selection.directory : c.selection.items[0]));
    std::vector<ui::MessageBoxRecord> boxes = Run(c.command, c.selection);
    if (c.message == nullptr) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(boxes[0].title, kTitle);
    EXPECT_EQ(boxes[0].icon, ui::MessageBoxIcon::Warning);
    EXPECT_EQ(boxes[0].buttons, ui::MessageBoxButtons::Ok);
  }
}

TEST_F(EditorInHost, AnObjectWhoseAttributesCannotBeReadEndsTheCommandSilently) {
  // Removed meanwhile; also inside an ACL directory, before the guard looks.
  for (const char* gone : {"C:\\www\\gone.htm", "C:\\www\\$QUIRN$.ACL\\gone.htm"}) {
    for (int command : {2, 3, 4, 5, 7}) {
      EXPECT_TRUE(Run(command, Files({gone})).empty()) << gone << " " << command;
    }
  }
  EXPECT_TRUE(driver_.Dialogs().empty());
}

TEST_F(EditorInHost, ReadSelectionTakesTheTreeDirectoryOrTheOneObject) {
  host_->SetSelection(Tree("C:\\www"));
  ASSERT_EQ(editor::ReadSelection(), platform::kOk);
  EXPECT_EQ(editor::Selected().count, 1);
  EXPECT_EQ(editor::Selected().focus, kFmFocusTree);
  EXPECT_TRUE(editor::Selected().is_directory);
  EXPECT_STREQ(editor::Selected().path, "C:\\www");

  host_->SetSelection(Files({kFile}));
  ASSERT_EQ(editor::ReadSelection(), platform::kOk);
  EXPECT_EQ(editor::Selected().count, 1);
  EXPECT_EQ(editor::Selected().focus, kFmFocusDirectory);
  EXPECT_FALSE(editor::Selected().is_directory);
  EXPECT_STREQ(editor::Selected().path, kFile);

  host_->SetSelection(Files({kDirectory}));
  ASSERT_EQ(editor::ReadSelection(), platform::kOk);
  EXPECT_TRUE(editor::Selected().is_directory);
  EXPECT_STREQ(editor::Selected().path, kDirectory);

  // Several objects: the path keeps its last value.
  host_->SetSelection(Files({kFile, "C:\\www\\about.htm", kDirectory}));
  ASSERT_EQ(editor::ReadSelection(), platform::kOk);
  EXPECT_EQ(editor::Selected().count, 3);
  EXPECT_STREQ(editor::Selected().path, kDirectory);

  host_->SetSelection(Files({"C:\\www\\gone.htm"}));
  EXPECT_EQ(editor::ReadSelection(), platform::kFileNotFound);
}

TEST_F(EditorInHost, CommandsOpenTheirDialogsInTheirOrder) {
  // C:\www is a document root, so its kind is asked for.
  prefix_.Reg("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
              "VirtualServerMap\\Default]\n\"Directory\"=\"C:\\\\www\"\n");
  driver_.Expect("DELETEACL").Close(ui::kIdCancel);
  driver_.Expect("CHOOSEACLTYPE").Close(ui::kIdCancel);
  driver_.Expect("TESTACL").Close(1);
  driver_.Expect("VIEWACL").Close(1);
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  driver_.Expect("EDITSECURITY").Close(ui::kIdCancel);
  driver_.Expect("FINDFILES").Close(ui::kIdCancel);

  struct Opened {
    const char* name;
    bool shown;
    intptr_t result;
  };
  struct Case {
    int command;
    fmhost::Selection selection;
    std::vector<Opened> dialogs;
  };
  const Case cases[] = {
      {2, Files({kFile}), {{"DELETEACL", true, 0}}},
      // One object: the kind first, and its Cancel ends the command (the
      // script's one answer for the type dialog).
      {3, Tree("C:\\www"), {{"CHOOSEACLTYPE", true, -1}}},
      // A file has only one kind: the edit dialog follows at once.
      {3, Files({kFile}), {{"CHOOSEACLTYPE", false, 0}, {"EDITSECURITY", true, -1}}},
      // Several: straight to the edit dialog.
      {3, Files({kFile, "C:\\www\\about.htm", kDirectory}), {{"EDITSECURITY", true, -1}}},
      // A search that was not set up is not run.
      {4, Files({kFile}), {{"FINDFILES", true, 0}}},
      {5, Files({kFile}), {{"TESTACL", true, 0}}},
      {7, Files({kFile}), {{"ViewACL", true, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    size_t before = driver_.Dialogs().size();
    EXPECT_TRUE(Run(c.command, c.selection).empty());
    std::vector<ui::DialogRecord> all = driver_.Dialogs();
    ASSERT_EQ(all.size() - before, c.dialogs.size());
    for (size_t i = 0; i < c.dialogs.size(); ++i) {
      const ui::DialogRecord& opened = all[before + i];
      EXPECT_STRCASEEQ(opened.name.c_str(), c.dialogs[i].name);
      EXPECT_EQ(opened.shown, c.dialogs[i].shown) << opened.name;
      EXPECT_EQ(opened.result, c.dialogs[i].result) << opened.name;
    }
  }
  EXPECT_THAT(driver_.Problems(), ::testing::IsEmpty());
}

TEST_F(EditorInHost, FlushAndConfigureNeedNoSelectionAndSayTheyCouldNotRun) {
  std::vector<ui::MessageBoxRecord> flush = Run(editor::kCmdFlush, Focus(kFmFocusDirectory));
  ASSERT_EQ(flush.size(), 1u);
  EXPECT_THAT(flush[0].text, HasSubstr("The Vantoria Service cannot be contacted, error is "));
  EXPECT_EQ(flush[0].icon, ui::MessageBoxIcon::Information);
  EXPECT_EQ(flush[0].title, kTitle);

  std::vector<ui::MessageBoxRecord> configure = Run(editor::kCmdConfigure, Focus(kFmFocusDirectory));
  ASSERT_EQ(configure.size(), 1u);
  EXPECT_THAT(configure[0].text, HasSubstr("Cannot start the Control Panel Applet, error is "));
  EXPECT_EQ(configure[0].icon, ui::MessageBoxIcon::Warning);
}

TEST_F(EditorInHost, OtherCodesDoNothing) {
  for (int code : {1, 9, 50, 99}) {
    EXPECT_EQ(extension_->proc(host_->window(), static_cast<uint16_t>(code), 0), 1);
  }
  EXPECT_TRUE(driver_.MessageBoxes().empty());
  EXPECT_TRUE(driver_.Dialogs().empty());
}

TEST(EditorLoad, AMissingMenuStopsTheLoadAndAMissingCursorDoesNot) {
  testsupport::TempPrefix prefix;
  ui::HeadlessDriver driver;
  ui::ScopedRenderer use(&driver);
  editor::ProcessAttach();
  std::vector<std::string> reports;

  ui::ResourceTable noCursor = editor::EditorResourceTable();
  noCursor.cursors = {};
  ui::RegisterResources("aclfm.dll", noCursor);
  {
    fmhost::Host host([&](const std::string& line) { reports.push_back(line); });
    EXPECT_TRUE(host.Attach("QUIRN File Manager Extension", "aclfm.dll", &editor::ExtensionProc));
  }
  ASSERT_EQ(driver.MessageBoxes().size(), 1u);
  EXPECT_EQ(driver.MessageBoxes()[0].text,
            "Could not create help cursor; error is Cannot translate error 1814");

  ui::ResourceTable noMenu = editor::EditorResourceTable();
  noMenu.menus = {};
  ui::RegisterResources("aclfm.dll", noMenu);
  {
    fmhost::Host host([&](const std::string& line) { reports.push_back(line); });
    EXPECT_FALSE(host.Attach("QUIRN File Manager Extension", "aclfm.dll", &editor::ExtensionProc));
    EXPECT_TRUE(host.extensions().empty());
  }
  ASSERT_EQ(driver.MessageBoxes().size(), 2u);
  EXPECT_EQ(driver.MessageBoxes()[1].text, "Could not create menu; error is Cannot translate error 1814");
  EXPECT_THAT(reports, ElementsAre(HasSubstr("refused to load")));
  editor::RegisterEditorResources();
}

TEST(SelectionStack, RestoresEachSaveInTurn) {
  editor::SelectedObject& selected = editor::Selected();
  auto set = [&](int count, int focus, bool directory, const char* path) {
    selected.count = count;
    selected.focus = focus;
    selected.is_directory = directory;
    strcpy(selected.path, path);
  };
  set(3, 1, false, "C:\\www\\a.htm");
  editor::SaveSelection();  // an opener narrowing to one object
  set(1, 1, true, "C:\\www\\docs");
  editor::SaveSelection();  // and the dialog it opens, once more
  set(1, 1, false, "C:\\www\\docs\\b.htm");

  editor::RestoreSelection();
  EXPECT_EQ(selected.count, 1);
  EXPECT_TRUE(selected.is_directory);
  EXPECT_STREQ(selected.path, "C:\\www\\docs");
  editor::RestoreSelection();
  EXPECT_EQ(selected.count, 3);
  EXPECT_EQ(selected.focus, 1);
  EXPECT_FALSE(selected.is_directory);
  EXPECT_STREQ(selected.path, "C:\\www\\a.htm");

  // Nothing saved: nothing to restore.
  editor::RestoreSelection();
  EXPECT_EQ(selected.count, 3);
  EXPECT_STREQ(selected.path, "C:\\www\\a.htm");
}

TEST(SelectionStack, SavesBeyondItsCapacityStillPairWithTheirRestores) {
  editor::SelectedObject& selected = editor::Selected();
  constexpr int kDepth = editor::kSelectionStackCapacity + 4;
  for (int i = 0; i < kDepth; ++i) {
    selected.count = i;
    editor::SaveSelection();
  }
  selected.count = 99;
  // The innermost four were never kept; the ones below them come back whole.
  for (int i = kDepth - 1; i >= 0; --i) {
    editor::RestoreSelection();
    if (i < editor::kSelectionStackCapacity) {
      EXPECT_EQ(selected.count, i) << i;
    }
  }
  EXPECT_EQ(editor::Module().savedCount, 0);
  EXPECT_EQ(editor::Module().savesDropped, 0);
}

TEST(SystemErrorText, NamesTheLastErrorOrSaysThereIsNone) {
  platform::SetLastError(platform::kOk);
  EXPECT_STREQ(editor::SystemErrorText(), editor::kNoSystemErrorText);

  char expected[256];
  platform::FormatErrorText(platform::kFileNotFound, expected, sizeof expected);
  platform::SetLastError(platform::kFileNotFound);
  EXPECT_STREQ(editor::SystemErrorText(), expected);

  platform::SetLastError(1814);
  EXPECT_STREQ(editor::SystemErrorText(), "Cannot translate error 1814");
  // One buffer: the next call overwrites it.
  const char* first = editor::SystemErrorText();
  platform::SetLastError(platform::kOk);
  EXPECT_EQ(editor::SystemErrorText(), first);
}

}  // namespace
