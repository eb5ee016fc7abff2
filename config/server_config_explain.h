// Trace only: what the read-only second looks at the tables other modules
// load have in common (not for callers outside config/).
#pragma once
#include <string>

#include "config/server_config_read.h"

namespace server_config_detail {

// The system's text for `status`, with its number.
std::string ExplainErrorText(platform::Status status);

// Starts `trace` for table `name` of the parameters key and opens it into
// *key; false, with the status in `trace`, when it cannot be opened.
bool OpenExplainedTable(LoadContext& c, const char* name, TableTrace* trace,
                        platform::RegKey* key);

// Lists among the skips a walk of `where` that `trace` says stopped before
// its last `entryWord`.
void NoteEarlyEnd(LoadContext& c, const TableTrace& trace, const std::string& where,
                  const char* entryWord);

}  // namespace server_config_detail
