// The access log: one line per answered request in the Common Log Format
// (host ident authuser [date] "request line" status bytes), in the log
// directory of the configuration. LogPeriod 0 keeps one file, ACCESS.LOG;
// any other value starts a file a day, ACCESSyyyymmdd.LOG. Thread-safe.
#pragma once
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace quirn {

class AccessLog {
 public:
  AccessLog() = default;
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  // Starts logging into `directory` (drive or native form); false with the
  // reason in *error when the directory cannot be used.
  bool Open(const char* directory, unsigned period, std::string* error);
  void Close();
  // The next line opens the file by its name again (SIGUSR1, after
  // logrotate moved it away).
  void Reopen();
  // Whether lines are written; asked without the lock, so that requests
  // may ask while a reload opens or closes the log.
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  void Write(const char* host, const char* user, const char* method, const char* url, const char* version,
             int status, unsigned long long bytes);

 private:
  bool OpenFor(const struct tm& now);

  std::mutex lock_;
  std::atomic<bool> enabled_{false};
  std::string directory_;  // native
  unsigned period_ = 0;
  std::string name_;
  FILE* file_ = nullptr;
};

// Makes a text safe for one log field: control characters, quotes and
// backslashes escaped as \xHH.
std::string LogField(const char* text);

// A log directory (drive or native form) as a native path; false with the
// reason when it cannot hold logs.
bool LogDirectory(const char* directory, std::string* native, std::string* error);
// Opens the log file `path` for appending (0640, never through a link);
// null when it cannot be.
FILE* OpenLogFile(const std::string& path);
// The date of a log line: "10/Oct/2000:13:55:36 -0700", from the local
// time the caller has broken down already (localtime_r takes the C
// library's time-zone lock: once a line is enough).
std::string LogDate(const struct tm& local);

}  // namespace quirn
