// <prefix>/setup.log: what each run of Setup did, one line at a time,
// appended (mode 0600: it names the installation's folders and keys).
#pragma once
#include <string>

namespace setup {

constexpr char kLogFile[] = "setup.log";

// The local time as "2025-06-01 12:00:00".
std::string LocalTime();

// Appends "TIME TEXT" (the text formatted like printf). A log that cannot be
// written is said once on standard error; the run goes on without it.
void SetupLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace setup
