// Starting programs by their Windows command line, without a shell.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/process_internal.h"
#include "platform/win32_errno.h"

extern char** environ;

namespace platform {

struct ProcessState {
  pid_t pid = 0;
  bool ended = false;
  uint32_t exitCode = 0;
};

namespace {

std::mutex g_sleepMutex;
process_testing::SleepHook g_sleepHook = nullptr;
void* g_sleepContext = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool Fail(Status code) {
  SetLastError(code);
  return false;
}

bool HasExtension(const std::string& name) {
  size_t dot = name.find_last_of('.');
  size_t slash = name.find_last_of("\\/");
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// 0 for a regular file we may run, 5 for one we may not, 2 for none.
Status Runnable(const std::string& native) {
  struct stat st;
  if (stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kFileNotFound;
  return access(native.c_str(), X_OK) == 0 ? kOk : kAccessDenied;
}

// Tries a drive or native path; remembers a file that may not be run.
bool TryPath(const std::string& path, std::string* native, Status* best) {
  std::string resolved;
  if (ResolvePath(path.c_str(), &resolved) != kOk) return false;
  Status s = Runnable(resolved);
  if (s == kOk) {
    *native = resolved;
    return true;
  }
  if (s == kAccessDenied) *best = kAccessDenied;
  return false;
}

uint32_t ExitCodeOf(int status) {
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

// One look at the process without blocking; true when it has ended.
bool Reap(ProcessState* process, int flags) {
  if (process->ended) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(process->pid, &status, flags);
  } while (r < 0 && errno == EINTR);
  if (r == process->pid) {
    process->ended = true;
    process->exitCode = ExitCodeOf(status);
    return true;
  }
  if (r < 0) {
    // Reaped by someone else (a host that ignores SIGCHLD): it has ended,
    // its exit code is lost.
    process->ended = true;
    process->exitCode = 0;
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> args;
  if (!commandLine) return args;
  std::string line = commandLine;
  size_t i = 0;
  size_t n = line.size();
  while (i < n && IsBlank(line[i])) ++i;
  if (i >= n) return args;

  // The program: quotes group, backslashes stay.
  std::string program;
  bool quoted = false;
  for (; i < n; ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (IsBlank(c) && !quoted) break;
    program += c;
  }
  args.push_back(program);

  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    quoted = false;
    while (i < n) {
      char c = line[i];
      if (IsBlank(c) && !quoted) break;
      if (c == '\\') {
        size_t run = 0;
        while (i < n && line[i] == '\\') {
          ++run;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(run / 2, '\\');
          if (run % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(arg);
  }
  return args;
}

Status FindProgram(const char* name, std::string* native) {
  if (!name || !*name || !native) return kInvalidParameter;
  std::string given = name;
  Status best = kFileNotFound;
  bool isPath = given.find_first_of("\\/") != std::string::npos ||
                (given.size() >= 2 && given[1] == ':');
  if (isPath) {
    if (TryPath(given, native, &best)) return kOk;
    if (!HasExtension(given) && TryPath(given + ".EXE", native, &best)) return kOk;
    return best;
  }

  char system[kMaxPath] = {};
  uint32_t length = GetSystemDirectory(system, sizeof system);
  if (length > 0 && length < sizeof system) {
    std::string folder = std::string(system) + "\\";
    if (!HasExtension(given) && TryPath(folder + given + ".EXE", native, &best)) return kOk;
    if (TryPath(folder + given, native, &best)) return kOk;
  }

  std::string lower;
  for (char c : given) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would mean the current directory: never.
    if (dir.empty() || dir[0] != '/') continue;
    for (const std::string& candidate : {given, lower}) {
      std::string file = dir + "/" + candidate;
      Status s = Runnable(file);
      if (s == kOk) {
        *native = file;
        return kOk;
      }
      if (s == kAccessDenied) best = kAccessDenied;
    }
  }
  return best;
}

bool SpawnProgram(const std::string& program, std::vector<std::string> args, bool nullStdio,
                  bool newSession, const std::string& directory, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  if (nullStdio) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // The child starts with the default signal handling and nothing blocked,
  // whatever the host has set for itself.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                            (newSession ? POSIX_SPAWN_SETSID : 0));

  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    if (rc == ENOEXEC) return Fail(kBadExeFormat);
    if (rc == EACCES || rc == EPERM) return Fail(kAccessDenied);
    return Fail(StatusFromErrno(rc, program));
  }
  return true;
}

ProcessHandle AdoptChild(pid_t pid) {
  auto* process = new ProcessState;
  process->pid = pid;
  return process;
}

bool CreateProcess(const char* applicationName, const char* commandLine, bool inheritHandles,
                   const char* currentDirectory, const StartupInfo* startup,
                   ProcessInformation* info) {
  (void)startup;  // there is no window to show: the show state means nothing here
  if (!info) return Fail(kInvalidParameter);
  *info = ProcessInformation{};
  std::vector<std::string> args = SplitCommandLine(commandLine);
  if (args.empty() && !(applicationName && *applicationName)) return Fail(kInvalidParameter);
  if (args.empty()) args.push_back(applicationName);
  std::string program;
  Status s = FindProgram(applicationName && *applicationName ? applicationName : args[0].c_str(),
                         &program);
  if (s != kOk) return Fail(s);

  std::string directory;
  if (currentDirectory && *currentDirectory) {
    s = ResolvePath(currentDirectory, &directory);
    struct stat st;
    if (s != kOk || stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Fail(kPathNotFound);
  }

  pid_t pid = 0;
  if (!SpawnProgram(program, args, !inheritHandles, false, directory, &pid)) return false;
  info->process = AdoptChild(pid);
  info->processId = static_cast<uint32_t>(pid);
  SetLastError(kOk);
  return true;
}

Status WaitForProcess(ProcessHandle process, int timeoutMs, uint32_t* exitCode) {
  if (!process) return kInvalidHandle;
  if (timeoutMs < 0) {
    Reap(process, 0);
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Reap(process, WNOHANG)) {
      if (std::chrono::steady_clock::now() >= deadline) return kWaitTimeout;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (exitCode) *exitCode = process->exitCode;
  return kOk;
}

void CloseProcessHandle(ProcessHandle process) {
  if (!process) return;
  if (!Reap(process, WNOHANG)) {
    pid_t pid = process->pid;
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  delete process;
}

void Sleep(uint32_t milliseconds) {
  process_testing::SleepHook hook;
  void* context;
  {
    std::lock_guard<std::mutex> lock(g_sleepMutex);
    hook = g_sleepHook;
    context = g_sleepContext;
  }
  if (hook) {
    hook(milliseconds, context);
    return;
  }
  timespec rest{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

namespace process_testing {
void SetSleepHook(SleepHook hook, void* context) {
  std::lock_guard<std::mutex> lock(g_sleepMutex);
  g_sleepHook = hook;
  g_sleepContext = context;
}
}  // namespace process_testing

}  // namespace platform
