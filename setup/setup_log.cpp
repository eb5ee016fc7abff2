// setup.log: appended to, line by line, by each run.
#include "setup/setup_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/prefix.h"

namespace setup {

// Stamps a message with the local time and appends it to the log, opening and closing the file for
// each line so that nothing stays buffered between calls. When the time cannot be converted, the
// stamp is empty.
std::string LocalTime() {
  std::time_t now = std::time(nullptr);
  char text[32] = "";
  if (const std::tm* local = std::localtime(&now))
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

void SetupLog(const char* format, ...) {
  static bool complained = false;
  char text[2048];
  va_list args;
  va_start(args, format);
  // A message longer than 2047 characters is cut here, not refused.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string line = LocalTime() + " " + text + "\n";
  std::string path = platform::PrefixDir() + "/" + kLogFile;
  platform::TextFile* log = platform::OpenText(path.c_str(), "ab", platform::kWriteOwnerOnly);
  bool written = log && platform::WriteText(log, line.c_str());
  // Buffered text may fail to reach the file only at the close, so that counts as unwritten too.
  if (log && !platform::CloseText(log)) written = false;
  if (!written && !complained) {
    complained = true;
    fprintf(stderr, "setup: cannot write %s: %s\n", path.c_str(),
            platform::ErrorText(platform::LastError()).c_str());
  }
}

}  // namespace setup
