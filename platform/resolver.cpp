// Host lookups through the system resolver, or a table in tests.
#include "platform/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "include/nocase.h"
#include "platform/files.h"

namespace platform {

namespace {

std::atomic<ResolverTable*> installedTable{nullptr};

Status FromHerrno(int code) {
  switch (code) {
    case HOST_NOT_FOUND:
      return kWsaHostNotFound;
    case TRY_AGAIN:
      return kWsaTryAgain;
    case NO_DATA:
      return kWsaNoData;
    default:
      return kWsaNoRecovery;
  }
}

void FromHostent(const struct hostent* host, HostEntry* out) {
  *out = HostEntry{};
  if (host->h_name) out->name = host->h_name;
  for (char** alias = host->h_aliases; alias && *alias; ++alias) out->aliases.emplace_back(*alias);
  if (host->h_addrtype != AF_INET || host->h_length != kInetAddressLength) return;
  for (char** address = host->h_addr_list; address && *address; ++address) {
    InetAddress bytes;
    memcpy(bytes.data(), *address, bytes.size());
    out->addresses.push_back(bytes);
  }
}

// The reentrant lookups want a scratch buffer; they say ERANGE when it is
// too small, so it grows until the answer fits (capped: no host needs more).
template <typename Call>
Status WithHostent(Call call, HostEntry* out) {
  std::vector<char> scratch(2048);
  for (;;) {
    struct hostent host;
    struct hostent* result = nullptr;
    int herr = 0;
    int err = call(&host, scratch.data(), scratch.size(), &result, &herr);
    if (err == ERANGE && scratch.size() < (1u << 20)) {
      scratch.resize(scratch.size() * 2);
      continue;
    }
    if (err == 0 && result) {
      FromHostent(result, out);
      return kOk;
    }
    return FromHerrno(herr);
  }
}

Status SystemByAddress(const uint8_t address[4], HostEntry* out) {
  struct in_addr in;
  memcpy(&in, address, sizeof in);
  return WithHostent(
      [&](struct hostent* host, char* buffer, size_t size, struct hostent** result, int* herr) {
        return gethostbyaddr_r(&in, sizeof in, AF_INET, host, buffer, size, result, herr);
      },
      out);
}

Status SystemByName(const char* name, HostEntry* out) {
  return WithHostent(
      [&](struct hostent* host, char* buffer, size_t size, struct hostent** result, int* herr) {
        return gethostbyname2_r(name, AF_INET, host, buffer, size, result, herr);
      },
      out);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool ParseDottedAddress(const char* text, uint8_t out[4]) {
  if (!text) return false;
  const char* p = text;
  uint8_t bytes[4];
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    int digits = 0;
    int value = 0;
    while (IsDigit(*p) && digits < 4) {
      value = value * 10 + (*p - '0');
      ++p;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    bytes[part] = static_cast<uint8_t>(value);
  }
  if (*p != '\0') return false;
  memcpy(out, bytes, sizeof bytes);
  return true;
}

void FormatDottedAddress(const uint8_t address[4], char* out, size_t size) {
  if (size == 0) return;
  snprintf(out, size, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
}

Status GetLocalHostName(char* out, size_t size) {
  if (!out || size == 0) return kInvalidParameter;
  out[0] = '\0';
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return kWsaNoRecovery;
  snprintf(out, size, "%s", name);
  return kOk;
}

Status LookupHostByAddress(const void* address, int length, int family, HostEntry* out) {
  if (!address || !out || family != kAddressFamilyInet || length != kInetAddressLength) {
    return kInvalidParameter;
  }
  const auto* bytes = static_cast<const uint8_t*>(address);
  if (ResolverTable* table = installedTable.load(std::memory_order_acquire)) {
    return table->ByAddress(bytes, out);
  }
  return SystemByAddress(bytes, out);
}

Status LookupHostByName(const char* name, HostEntry* out) {
  if (!name || !*name || !out) return kInvalidParameter;
  uint8_t bytes[4];
  if (ParseDottedAddress(name, bytes)) {
    *out = HostEntry{};
    out->name = name;
    out->addresses.push_back({bytes[0], bytes[1], bytes[2], bytes[3]});
    return kOk;
  }
  if (ResolverTable* table = installedTable.load(std::memory_order_acquire)) {
    return table->ByName(name, out);
  }
  return SystemByName(name, out);
}

ResolverTable::~ResolverTable() { Uninstall(); }

bool ResolverTable::Add(const std::string& name, const std::vector<std::string>& addresses,
                        const std::vector<std::string>& aliases) {
  HostEntry host;
  host.name = name;
  host.aliases = aliases;
  for (const std::string& text : addresses) {
    InetAddress bytes;
    if (!ParseDottedAddress(text.c_str(), bytes.data())) return false;
    host.addresses.push_back(bytes);
  }
  std::lock_guard<std::mutex> guard(lock_);
  hosts_.push_back(std::move(host));
  return true;
}

bool ResolverTable::LoadHostsFile(const char* path) {
  TextFile* file = OpenText(path, "r");
  if (!file) return false;
  char line[1024];
  while (ReadLine(file, line, sizeof line)) {
    if (char* remark = strchr(line, '#')) *remark = '\0';
    std::vector<std::string> fields;
    for (char* p = line; *p;) {
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
      char* start = p;
      while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
      if (p > start) fields.emplace_back(start, static_cast<size_t>(p - start));
    }
    if (fields.size() < 2) continue;
    InetAddress bytes;
    if (!ParseDottedAddress(fields[0].c_str(), bytes.data())) continue;
    // A later line for a known name adds its address, as a hosts file does.
    std::lock_guard<std::mutex> guard(lock_);
    HostEntry* known = nullptr;
    for (HostEntry& host : hosts_) {
      if (EqualNoCase(host.name, fields[1].c_str())) known = &host;
    }
    if (known) {
      known->addresses.push_back(bytes);
      continue;
    }
    HostEntry host;
    host.name = fields[1];
    host.aliases.assign(fields.begin() + 2, fields.end());
    host.addresses.push_back(bytes);
    hosts_.push_back(std::move(host));
  }
  CloseText(file);
  return true;
}

void ResolverTable::Install() {
  installed_ = true;
  installedTable.store(this, std::memory_order_release);
}

void ResolverTable::Uninstall() {
  if (!installed_) return;
  installed_ = false;
  ResolverTable* self = this;
  installedTable.compare_exchange_strong(self, nullptr);
}

int ResolverTable::addressLookups() const {
  std::lock_guard<std::mutex> guard(lock_);
  return addressLookups_;
}

int ResolverTable::nameLookups() const {
  std::lock_guard<std::mutex> guard(lock_);
  return nameLookups_;
}

void ResolverTable::SetAddressLookupHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(lock_);
  addressHook_ = std::move(hook);
}

Status ResolverTable::ByAddress(const uint8_t address[4], HostEntry* out) {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++addressLookups_;
    hook = addressHook_;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> guard(lock_);
  // The first host, in the order added, that has the address.
  for (const HostEntry& host : hosts_) {
    for (const InetAddress& candidate : host.addresses) {
      if (memcmp(candidate.data(), address, candidate.size()) == 0) {
        *out = host;
        return kOk;
      }
    }
  }
  return kWsaHostNotFound;
}

Status ResolverTable::ByName(const char* name, HostEntry* out) {
  std::lock_guard<std::mutex> guard(lock_);
  ++nameLookups_;
  for (const HostEntry& host : hosts_) {
    bool named = EqualNoCase(host.name, name);
    for (const std::string& alias : host.aliases) named = named || EqualNoCase(alias, name);
    if (!named) continue;
    if (host.addresses.empty()) return kWsaNoData;
    *out = host;
    return kOk;
  }
  return kWsaHostNotFound;
}

}  // namespace platform
