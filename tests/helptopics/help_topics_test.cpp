// Every help context the editor opens has its topic text in help/, the
// folder the demonstration installation copies into the system directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/editor.h"
#include "platform/files.h"

namespace {

using namespace editor;

std::string Topic(uint32_t context) {
  std::string text;
  platform::ReadWholeFile((std::string(HELP_TOPICS) + "/WEBMAIN-" + std::to_string(context) + ".txt").c_str(),
                          &text);
  return text;
}

TEST(HelpTopics, EveryContextTheEditorOpensHasAText) {
  // The commands' contexts, the two dialogs' own, and the merge dialog's.
  std::vector<uint32_t> contexts = {kHelpAclType, kHelpViewAcl, 4522};
  for (int command = kCmdRemove; command <= kCmdConfigure; ++command)
    contexts.push_back(CommandHelpContext(command));
  for (uint32_t context : contexts) {
    SCOPED_TRACE(context);
    ASSERT_NE(context, 0u);
    std::string text = Topic(context);
    EXPECT_GT(text.size(), 200u);
    // Lines fit the help window without being wrapped again.
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      EXPECT_LE(end - start, 70u) << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

}  // namespace
