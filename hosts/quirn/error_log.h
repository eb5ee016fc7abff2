// The server's own log of what an administrator looks for when something
// goes wrong: start, stop, reloads, connections refused at the door and
// TLS handshakes that failed. One file, ERROR.LOG, in the log directory
// beside the access log, a dated line per event; kept whether or not
// requests are logged. Thread-safe.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace quirn {

class ErrorLog {
 public:
  ErrorLog() = default;
  ~ErrorLog();
  ErrorLog(const ErrorLog&) = delete;
  ErrorLog& operator=(const ErrorLog&) = delete;

  // Starts writing into `directory` (drive or native form); false with the
  // reason when the directory cannot be used.
  bool Open(const char* directory, std::string* error);
  void Close();
  // The next line opens the file by its name again (SIGUSR1).
  void Reopen();
  bool enabled();

  void Write(const std::string& message);

  // Events that may come by the thousand (a flood of refused connections,
  // handshakes of a scanner): at most one line a second for each kind; the
  // line after a quiet spell tells how many were not written.
  enum Kind { kRefused, kTlsFailure, kKinds };
  void Throttled(Kind kind, const std::string& message);

 private:
  void WriteLocked(const std::string& message);

  std::mutex lock_;
  std::string path_;  // native; empty while closed
  FILE* file_ = nullptr;
  struct Throttle {
    int64_t lastMs = -1000000;
    uint64_t unwritten = 0;
  } throttles_[kKinds];
};

// The log directory's error log file name.
constexpr char kErrorLogName[] = "ERROR.LOG";

}  // namespace quirn
