// Registry faults on purpose, for tests of the callers' error paths.
#include "platform/registry_testing.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "include/nocase.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/registry_conf.h"
#include "platform/registry_pg.h"

namespace platform::registry_testing {

namespace {
std::mutex g_mutex;
std::string g_name;
Status g_status = kOk;
std::string g_keyName;
Status g_keyStatus = kOk;
std::atomic<Status> g_openStatus{kOk};
std::atomic<Status> g_stepStatus{kOk};
std::atomic<int64_t> g_stepsLeft{0};
std::atomic<int64_t> g_writesLeft{0};
std::atomic<int> g_exitStatus{0};
}  // namespace

void FailKeyCreates(const char* name, Status status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_keyName = name && status != kOk ? name : "";
  g_keyStatus = name ? status : kOk;
}

Status InjectedKeyCreateFailure(const char* subkey) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_keyStatus == kOk || !subkey) return kOk;
  std::string path = subkey;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  const std::string& tail = g_keyName;
  if (tail.size() > path.size()) return kOk;
  size_t at = path.size() - tail.size();
  if (at > 0 && path[at - 1] != '\\') return kOk;
  return EqualNoCase(std::string_view(path).substr(at), tail) ? g_keyStatus : kOk;
}

void FailValueWrites(const char* name, Status status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_name = name && status != kOk ? name : "";
  g_status = name ? status : kOk;
}

Status InjectedValueWriteFailure(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_status == kOk || !name) return kOk;
  return EqualNoCase(g_name, name) ? g_status : kOk;
}

void FailOpens(Status status) {
  g_openStatus = status;
  if (status != kOk) RegResetConnection();
}

Status InjectedOpenFailure() { return g_openStatus.load(std::memory_order_relaxed); }

void FailSteps(Status status, int64_t after) {
  g_stepsLeft = after;
  g_stepStatus = status;
}

Status InjectedStepFailure() {
  Status status = g_stepStatus.load(std::memory_order_relaxed);
  if (status == kOk) return kOk;
  return g_stepsLeft.fetch_sub(1) > 0 ? kOk : status;
}

void ExitAtWrite(int64_t n, int status) {
  g_exitStatus = status;
  g_writesLeft = n > 0 ? n : 0;
}

void ExitIfWriteIsDue() {
  if (g_writesLeft.load(std::memory_order_relaxed) <= 0) return;
  if (g_writesLeft.fetch_sub(1) == 1) _exit(g_exitStatus.load());
}

bool DamageDatabase() {
  RegResetConnection();
  registry_db::RegistryConf conf;
  if (registry_db::ReadRegistryConf(PrefixDir(), &conf) != kOk) return false;
  if (conf.present) return registry_db::DamagePostgres(conf.conninfo);
  std::string db = PrefixDir() + "/registry.db";
  for (const char* log : {"-wal", "-shm"}) std::remove((db + log).c_str());
  FILE* file = std::fopen(db.c_str(), "wb");
  if (!file) return false;
  std::string bytes(8192, 'x');
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace platform::registry_testing
