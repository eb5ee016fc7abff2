// Every help context the editor opens has its topic text in help/, the
// folder the demonstration installation copies into the system directory.
#include <gtest/gtest.h>

#include <dirent.h>

#include <regex>
#include <set>
#include <string>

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

// The contexts named in the editor's sources: the commands' (30xx, 45xx)
// and the pop-up contexts of the edit dialog's controls, which live in
// tables of their own.
std::set<uint32_t> ContextsInSources() {
  std::set<uint32_t> contexts;
  DIR* dir = opendir(EDITOR_SOURCES);
  if (!dir) return contexts;
  const std::regex number("\\b(30[0-9]{2}|45[0-9]{2})\\b");
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() < 3 || (name.substr(name.size() - 4) != ".cpp" && name.substr(name.size() - 2) != ".h")) continue;
    std::string text;
    platform::ReadWholeFile((std::string(EDITOR_SOURCES) + "/" + name).c_str(), &text);
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it)
      contexts.insert(static_cast<uint32_t>(std::stoul((*it)[1])));
  }
  closedir(dir);
  return contexts;
}

TEST(HelpTopics, EveryContextTheEditorOpensHasAText) {
  std::set<uint32_t> contexts = ContextsInSources();
  for (uint32_t named : {kHelpAclType, kHelpViewAcl}) EXPECT_EQ(contexts.count(named), 1u) << named;
  for (int command = kCmdRemove; command <= kCmdConfigure; ++command)
    EXPECT_EQ(contexts.count(CommandHelpContext(command)), 1u) << command;
  EXPECT_GT(contexts.size(), 20u);  // the edit dialog's pop-ups among them
  for (uint32_t context : contexts) {
    SCOPED_TRACE(context);
    std::string text = Topic(context);
    EXPECT_GT(text.size(), 40u);  // a title and a sentence at least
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
