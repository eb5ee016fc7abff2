// The edit dialog inside the File Manager host, with a realm store, a small
// document tree and a stand-in for the save that records what OK hands it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "editor/save_acl.h"
#include "platform/resolver.h"
#include "tests/view/view_fixture.h"
#include "ui/inspect.h"

namespace edittest {

constexpr char kNotes[] = "C:\\www\\notes.htm";
constexpr char kIndex[] = "C:\\www\\index.htm";
constexpr char kDocs[] = "C:\\www\\docs";
constexpr char kNoAcl[] = "[No Access Control File found]";

// One call of the save: the object, the options and the lines of the list.
struct SaveCall {
  std::string path;
  editor::SaveOptions options;
  std::vector<std::string> lines;
  bool aclKind[4] = {};
};

class EditTest : public viewtest::EditorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Records every save; the n-th call answers results[n] (0 past the end).
  void RecordSaves(std::vector<int> results = {});

 public:
  static std::vector<SaveCall>& Saves();

 protected:

  // A step that copies the dialog's state at that moment into *out.
  static std::function<void(ui::Hwnd)> Capture(ui::DialogInfo* out);
  // Opens EDITSECURITY directly for one object of the given kind (kAclFile
  // for a file), as the commands would after the kind choice.
  intptr_t OpenFor(const std::string& path, bool isDirectory, int kind);

  static std::vector<std::string> Lines(const ui::DialogInfo& dialog);
  static bool Enabled(const ui::DialogInfo& dialog, int id) { return Control(dialog, id).enabled; }
  static bool Visible(const ui::DialogInfo& dialog, int id) { return Control(dialog, id).visible; }
  static int Check(const ui::DialogInfo& dialog, int id) { return Control(dialog, id).check; }
  static std::string Text(const ui::DialogInfo& dialog, int id) { return Control(dialog, id).text; }

  platform::ResolverTable resolver_;
};

}  // namespace edittest
