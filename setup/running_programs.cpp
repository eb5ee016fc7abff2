// The programs that must close before files are replaced.
#include "setup/running_programs.h"

#include "platform/announce.h"

namespace setup {

namespace {

struct ProgramWindow {
  const char* className;
  const char* title;
};
constexpr ProgramWindow kProgramsToClose[] = {
    {"WFS_Frame", "File Manager"},
    {"CtlPanelClass", "Control Panel"},
    {"PerfmonMainClass", "Performance Monitor"},
    {"CtlPanelClass", "Vantoria Configuration"},
};

}  // namespace

std::vector<std::string> RunningPrograms() {
  std::vector<std::string> running;
  for (const ProgramWindow& w : kProgramsToClose) {
    if (platform::FindAnnouncedWindow(w.className, w.title)) running.push_back(w.title);
  }
  return running;
}

}  // namespace setup
