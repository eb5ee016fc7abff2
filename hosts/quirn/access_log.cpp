// The access log: Common Log Format lines, a file per LogPeriod.
#include "hosts/quirn/access_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/paths.h"

namespace quirn {

AccessLog::~AccessLog() { Close(); }

bool LogDirectory(const char* directory, std::string* native, std::string* error) {
  if (platform::ResolvePath(directory, native) != platform::kOk) {
    *error = std::string("the log directory ") + directory + " is not a path of this installation";
    return false;
  }
  struct stat st;
  if (stat(native->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = std::string("the log directory ") + directory + " does not exist";
    return false;
  }
  return true;
}

FILE* OpenLogFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
  FILE* file = fd >= 0 ? fdopen(fd, "a") : nullptr;
  if (!file && fd >= 0) close(fd);
  return file;
}

std::string LogDate(const struct tm& local) {
  char date[64];
  strftime(date, sizeof date, "%d/%b/%Y:%H:%M:%S %z", &local);
  return date;
}

bool AccessLog::Open(const char* directory, unsigned period, std::string* error) {
  std::string native;
  if (!LogDirectory(directory, &native, error)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  directory_ = native;
  period_ = period;
  enabled_ = true;
  return true;
}

void AccessLog::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) fclose(file_);
  file_ = nullptr;
  directory_.clear();
  enabled_ = false;
}

void AccessLog::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) fclose(file_);
  file_ = nullptr;
  name_.clear();
}

bool AccessLog::OpenFor(const struct tm& now) {
  char name[32];
  if (period_ == 0) snprintf(name, sizeof name, "ACCESS.LOG");
  else strftime(name, sizeof name, "ACCESS%Y%m%d.LOG", &now);
  if (file_ && name_ == name) return true;
  if (file_) fclose(file_);
  name_ = name;
  file_ = OpenLogFile(directory_ + "/" + name);
  return file_ != nullptr;
}

std::string LogField(const char* text) {
  if (!text || !*text) return "-";
  std::string out;
  for (const char* p = text; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void AccessLog::Write(const char* host, const char* user, const char* method, const char* url, const char* version,
                      int status, unsigned long long bytes) {
  time_t seconds = time(nullptr);
  struct tm now;
  localtime_r(&seconds, &now);
  std::string line = LogField(host) + " - " + LogField(user) + " [" + LogDate(now) + "] \"" + LogField(method) + " " +
                     LogField(url) + " " + LogField(version) + "\" " + std::to_string(status) + " " +
                     (bytes ? std::to_string(bytes) : std::string("-")) + "\n";
  std::lock_guard<std::mutex> guard(lock_);
  if (directory_.empty() || !OpenFor(now)) return;
  fputs(line.c_str(), file_);
  fflush(file_);
}

}  // namespace quirn
