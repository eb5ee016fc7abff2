// From the Edit command to the files: a directory's ACL saved with "Apply to
// Subdirectories", "Apply to Existing Files" and "Prompt for Each File"
// shows MERGEACL for every object, and each ACL file then reads as its
// preview did when it was accepted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/dialog_ids.h"
#include "editor/editor.h"
#include "platform/files.h"
#include "tests/edit/edit_fixture.h"
#include "ui/messages.h"

namespace edittest {
namespace {

using ::testing::ElementsAre;
namespace ids = editor::ids;

constexpr char kJoe[] = "Allow-user:\tGET, joe, *, Default";
constexpr char kEveryone[] = "Allow-user:\t*, *, *, Default";
constexpr char kNoServers[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap]\n";

std::string FileOf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST_F(EditTest, PropagatedSaveWithPromptShowsEachObjectAndWritesWhatItShowed) {
  prefix_.Reg(kNoServers);
  prefix_.WriteFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm"), FileOf({kJoe}));
  driver_.Expect("EDITSECURITY")
      .Click(ids::kEditApplySubdirectories)
      .Select(ids::kEditName, "*")
      .Click(ids::kEditAdd)
      .Close(ui::kIdOk);
  const char* order[] = {"C:\\www", "C:\\www\\docs", "C:\\www\\docs\\a.htm", "C:\\www\\index.htm",
                         "C:\\www\\notes.htm"};
  for (const char* object : order) {
    if (std::string(object) == "C:\\www\\index.htm")
      driver_.Expect("MERGEACL").Click(ids::kMergeEndButton).Close(ids::kMergeAccept);
    else
      driver_.Expect("MERGEACL").Close(ids::kMergeAccept);
  }
  EXPECT_THAT(Run(editor::kCmdEdit, viewtest::Tree("C:\\www")), ::testing::IsEmpty());

  std::vector<std::vector<viewtest::Snapshot>> merges = Openings("MERGEACL");
  ASSERT_EQ(merges.size(), 5u);
  const char* acls[] = {"www/$QUIRN$.DAC", "www/docs/$QUIRN$.DAC", "www/docs/$QUIRN$.ACL/a.htm",
                        "www/$QUIRN$.ACL/index.htm", "www/$QUIRN$.ACL/notes.htm"};
  for (size_t i = 0; i < merges.size(); ++i) {
    SCOPED_TRACE(order[i]);
    const ui::DialogInfo& accepted = merges[i].back().info;
    EXPECT_EQ(Text(accepted, ids::kMergeObject), order[i]);
    EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC(acls[i])), FileOf(Items(accepted, ids::kMergeList)));
    uint32_t attributes = platform::GetFileAttributes(prefix_.DriveC(acls[i]).c_str());
    EXPECT_TRUE(attributes != platform::kInvalidAttributes && (attributes & platform::kAttrHidden));
  }
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/$QUIRN$.ACL/index.htm")), FileOf({kJoe, kEveryone}));
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("www/$QUIRN$.ACL/notes.htm")), FileOf({kEveryone}));
}

}  // namespace
}  // namespace edittest
