#include "platform/registry_testing.h"

#include <strings.h>

#include <mutex>
#include <string>

namespace platform::registry_testing {

namespace {
std::mutex g_mutex;
std::string g_name;
Status g_status = kOk;
std::string g_keyName;
Status g_keyStatus = kOk;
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
  return strcasecmp(path.c_str() + at, tail.c_str()) == 0 ? g_keyStatus : kOk;
}

void FailValueWrites(const char* name, Status status) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_name = name && status != kOk ? name : "";
  g_status = name ? status : kOk;
}

Status InjectedValueWriteFailure(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_status == kOk || !name) return kOk;
  return strcasecmp(g_name.c_str(), name) == 0 ? g_status : kOk;
}

}  // namespace platform::registry_testing
