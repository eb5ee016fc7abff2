// cmd.exe /k FILE | /c FILE — runs the lines of a batch file one after the
// other, each as a program with its arguments (split by the Windows rules,
// looked up as any started program is), and ends at "exit" or the file's
// end. Blank lines, "rem" remarks and "@echo off" are passed over; nothing
// else of a command interpreter is there: no shell, no variables, no
// redirection. The exit status is the last program's.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tools/cli/cli.h"

namespace {

constexpr size_t kBatchLimit = 64 * 1024;

const char kUsage[] =
    "Usage: cmd.exe /k FILE | /c FILE\n"
    "Runs the lines of the batch FILE, each as a program with its arguments\n"
    "(no shell), until a line \"exit\" or the end of the file. A relative FILE\n"
    "is taken from the working directory.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: the last program's; 1 the file cannot be read; 2 bad usage.\n";

const cli::Program kProgram = {"cmd.exe", kUsage, 2};

std::string Trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

bool Passed(const std::string& line) {
  bool remark = strncasecmp(line.c_str(), "rem", 3) == 0 &&
                (line.size() == 3 || line[3] == ' ' || line[3] == '\t');
  return line.empty() || remark || strcasecmp(line.c_str(), "@echo off") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The installer passes "/k FILE" as the whole command line, so the switch
  // may come first of all; whatever follows it is the file.
  int status = 0;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  std::string file;
  bool found = false;
  for (int i = 0; i < argc; ++i) {
    if (!found && i > 0 && argv[i][0] == '-' && argv[i][1] != '\0') {
      return cli::UnknownOption(kProgram, argv[i]);
    }
    if (found) {
      file += (file.empty() ? "" : " ") + std::string(argv[i]);
    } else if (strcasecmp(argv[i], "/k") == 0 || strcasecmp(argv[i], "/c") == 0) {
      found = true;
    }
  }
  file = Trim(file);
  if (!found || file.empty()) return cli::UsageError(kProgram, "a batch file is needed");
  std::string content;
  if (!cli::TypedPath(kProgram, file.c_str(), &file)) return 1;
  if (!platform::ReadWholeFile(file.c_str(), &content)) {
    fprintf(stderr, "cmd.exe: %s: %s\n", file.c_str(),
            platform::ErrorText(platform::LastError()).c_str());
    return 1;
  }
  if (content.size() > kBatchLimit) {
    fprintf(stderr, "cmd.exe: %s: larger than %zu bytes\n", file.c_str(), kBatchLimit);
    return 1;
  }
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = Trim(content.substr(start, end - start));
    start = end + 1;
    if (Passed(line)) continue;
    if (strcasecmp(line.c_str(), "exit") == 0) break;
    platform::StartupInfo startup;
    platform::ProcessInformation info;
    if (!platform::CreateProcess(nullptr, line.c_str(), true, nullptr, &startup, &info)) {
      fprintf(stderr, "cmd.exe: %s: %s\n", line.c_str(),
              platform::ErrorText(platform::LastError()).c_str());
      status = 1;
      continue;
    }
    uint32_t code = 0;
    platform::WaitForProcess(info.process, -1, &code);
    platform::CloseProcessHandle(info.process);
    status = static_cast<int>(code);
  }
  return status;
}
