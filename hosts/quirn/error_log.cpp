/*
 * Appends dated lines to one file, sharing the directory check, file opening and date format with
 * the access log. Open only records the path; the first line written opens the file, and so does
 * the first after Reopen. Throttled thins out bursts by kind before handing its line to the same
 * writer as Write, all under one lock.
 */
#include "hosts/quirn/error_log.h"

#include <time.h>

#include <chrono>

#include "hosts/quirn/access_log.h"

namespace quirn {

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Indexed by Kind, so the order must follow the enum.
const char* const kUnwritten[] = {"connections refused", "TLS failures"};

}  // namespace

ErrorLog::~ErrorLog() { Close(); }

bool ErrorLog::Open(const char* directory, std::string* error) {
  std::string native;
  if (!LogDirectory(directory, &native, error)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) fclose(file_);
  file_ = nullptr;
  path_ = native + "/" + kErrorLogName;
  return true;
}

void ErrorLog::Close() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) fclose(file_);
  file_ = nullptr;
  path_.clear();
}

void ErrorLog::Reopen() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_) fclose(file_);
  file_ = nullptr;
}

bool ErrorLog::enabled() {
  std::lock_guard<std::mutex> guard(lock_);
  return !path_.empty();
}

// The caller holds lock_, which is not recursive.
void ErrorLog::WriteLocked(const std::string& message) {
  if (path_.empty()) return;
  if (!file_) file_ = OpenLogFile(path_);
  if (!file_) return;
  time_t seconds = time(nullptr);
  struct tm now;
  localtime_r(&seconds, &now);
  std::string line = "[" + LogDate(now) + "] ";
  // A newline inside a message becomes '?', so one event stays one line.
  for (char c : message) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  line += '\n';
  fputs(line.c_str(), file_);
  fflush(file_);
}

void ErrorLog::Write(const std::string& message) {
  std::lock_guard<std::mutex> guard(lock_);
  WriteLocked(message);
}

void ErrorLog::Throttled(Kind kind, const std::string& message) {
  std::lock_guard<std::mutex> guard(lock_);
  Throttle& t = throttles_[kind];
  int64_t now = NowMs();
  // Only a written line moves lastMs, so a steady flood still gets its line each second: with
  // events at 5000, 5200, 5900 and 6000 ms, the middle two are counted and the last reports 2
  // more.
  if (now - t.lastMs < 1000) {
    ++t.unwritten;
    return;
  }
  std::string line = message;
  if (t.unwritten) line += " (" + std::to_string(t.unwritten) + " more " + kUnwritten[kind] + " since the last line)";
  t.lastMs = now;
  t.unwritten = 0;
  WriteLocked(line);
}

}  // namespace quirn
