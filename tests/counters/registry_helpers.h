// Reading back what the counter loader wrote, and Perflib fixtures.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace countertest {

inline constexpr char kPerformanceKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance";
inline constexpr char kPerflibKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";

// The registry editor's form of a REG_MULTI_SZ: hex(7): and its bytes.
inline std::string MultiSzHex(const std::vector<std::string>& strings) {
  std::string bytes;
  for (const std::string& s : strings) bytes += s + '\0';
  bytes += '\0';
  std::string out = "hex(7):";
  char hex[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    out += (i ? "," : "") + std::string(hex);
  }
  return out;
}

// The raw bytes of a value, or "<absent>".
inline std::string RawValue(const std::string& path, const char* name) {
  platform::RegKey key = 0;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), &key) != 0) return "<absent>";
  platform::ScopedRegKey closer(key);
  uint32_t size = 0;
  std::string out = "<absent>";
  if (platform::RegQueryValue(key, name, nullptr, nullptr, &size) == 0) {
    out.assign(size, '\0');
    if (platform::RegQueryValue(key, name, nullptr, out.data(), &size) != 0) out = "<error>";
  }
  return out;
}

// A REG_DWORD as a number, -1 when absent or not a DWORD.
inline int64_t Dword(const std::string& path, const char* name) {
  std::string raw = RawValue(path, name);
  if (raw.size() != 4) return -1;
  return static_cast<int64_t>(static_cast<uint8_t>(raw[0]) | static_cast<uint8_t>(raw[1]) << 8 |
                              static_cast<uint8_t>(raw[2]) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(raw[3])) << 24);
}

}  // namespace countertest
