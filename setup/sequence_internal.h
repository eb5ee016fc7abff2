// The main sequence's helpers (sequence_steps.cpp), shared with the tests.
#pragma once
#include <string>
#include <vector>

#include "setup/run_state.h"

namespace setup {

// The command line that shows the readme: the distribution's own NOTEPAD
// (on a first installation none is installed yet), else the installed one.
std::string ReadMeCommand(const std::string& sourceDirectory);

// Where Vantoria is installed, with its trailing backslash: the destination
// of the last finished run, else the default server's directory when it
// holds the SETUP folder a run of Setup left; "" when neither is known.
std::string InstalledDirectory(const RunState& state);

// Why `chosen` (the destination dialog's text) cannot be the destination,
// or "" when it can: empty, not a valid drive path, or the source
// directory, compared as the file system compares them.
std::string DestinationRefusal(const std::string& chosen, const std::string& sourceDirectory);

// The service's keys and its event-log source as REGEDIT4 text; and what
// changed between two such texts, a line per key ("+ KEY", "- KEY",
// "~ KEY: 2 values added, 1 changed"), never a value's data.
std::string ServiceKeysText();
std::vector<std::string> ChangedKeys(const std::string& before, const std::string& after);

// Starts the service that Setup stopped, once its old process has gone.
// "" when it runs, else why not.
std::string RestartService();

}  // namespace setup
