// The programs that must be closed before Setup or the uninstaller replace
// or remove the files they use, found by the windows they announce.
#pragma once
#include <string>
#include <vector>

namespace setup {

// The titles of those still running ("File Manager", "Control Panel",
// "Performance Monitor", "Vantoria Configuration"), in that order.
std::vector<std::string> RunningPrograms();

}  // namespace setup
