// Window announcements as files in the run directory, dead processes ignored.
#include "platform/announce.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/win32_errno.h"

namespace platform {

namespace {

constexpr size_t kMaxAnnouncement = 4096;

std::string WindowsDir() { return RunDir() + "/windows"; }

// The start time of a process in clock ticks since boot, "" when it has none.
std::string StartTime(long pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  FILE* f = fopen(path, "re");
  if (!f) return "";
  char buffer[1024];
  size_t n = fread(buffer, 1, sizeof buffer - 1, f);
  fclose(f);
  buffer[n] = '\0';
  // The command name is in parentheses and may hold anything: count fields
  // after its last ')'.
  const char* p = strrchr(buffer, ')');
  if (!p) return "";
  int field = 2;
  for (++p; *p && field < 22; ++p) {
    if (*p == ' ') ++field;
  }
  std::string start;
  while (*p >= '0' && *p <= '9') start += *p++;
  return start;
}

std::string EntryName(const char* className, const char* title) {
  // The pid first, then a hash of class and title: one file per window.
  uint64_t h = 1469598103934665603ull;
  for (const char* s : {className, "\n", title}) {
    for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
  }
  char name[64];
  snprintf(name, sizeof name, "%ld-%016llx", static_cast<long>(getpid()),
           static_cast<unsigned long long>(h));
  return name;
}

bool Valid(const char* text) { return text && !strpbrk(text, "\r\n") && strlen(text) < 1024; }

}  // namespace

Status AnnounceWindow(const char* className, const char* title) {
  if (!Valid(className) || !Valid(title)) return kInvalidParameter;
  Status s = PrivateRunDir(true, nullptr);
  if (s != kOk) return s;
  std::string dir = WindowsDir();
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return StatusFromErrno(errno, dir);
  std::string text = StartTime(getpid()) + "\n" + className + "\n" + title + "\n";
  std::string path = dir + "/" + EntryName(className, title);
  if (!ReplaceFile(path.c_str(), text.data(), text.size())) return LastError();
  return kOk;
}

void WithdrawWindow(const char* className, const char* title) {
  if (!Valid(className) || !Valid(title)) return;
  std::string path = WindowsDir() + "/" + EntryName(className, title);
  unlink(path.c_str());
}

std::vector<Announcement> ListAnnouncedWindows(const char* className) {
  std::vector<Announcement> found;
  std::string dir = WindowsDir();
  DIR* d = opendir(dir.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = dir + "/" + e->d_name;
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    std::string content;
    if (pid <= 0 || *end != '-' || !ReadWholeFile(path.c_str(), &content) ||
        content.size() > kMaxAnnouncement) {
      continue;
    }
    size_t a = content.find('\n');
    size_t b = a == std::string::npos ? a : content.find('\n', a + 1);
    size_t c = b == std::string::npos ? b : content.find('\n', b + 1);
    if (c == std::string::npos) continue;
    bool alive = (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) &&
                 StartTime(pid) == content.substr(0, a);
    if (!alive) {
      unlink(path.c_str());  // its process is gone: the window is too
      continue;
    }
    Announcement announced;
    announced.pid = pid;
    announced.className = content.substr(a + 1, b - a - 1);
    announced.title = content.substr(b + 1, c - b - 1);
    if (!className || announced.className == className) found.push_back(std::move(announced));
  }
  closedir(d);
  return found;
}

bool FindAnnouncedWindow(const char* className, const char* title) {
  for (const Announcement& a : ListAnnouncedWindows(className)) {
    if (!title || a.title == title) return true;
  }
  return false;
}

}  // namespace platform
