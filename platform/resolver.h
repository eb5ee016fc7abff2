// Host name and address lookups (the stand-in for the original's socket
// library calls gethostbyname, gethostbyaddr, inet_addr and inet_ntoa).
//
// Lookups go to the system resolver unless a table is installed, which is
// how tests (and tools asked to) answer without the network. Only IPv4 is
// served, as the original's socket library did.
//
// Result codes are the socket library's: 0 found; 11001 no such host;
// 11002 a temporary failure (try again); 11003 a failure that will not
// pass; 11004 the name is valid but has no address of that kind; 87 a bad
// argument (null, empty, or an address that is not IPv4).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

constexpr Status kWsaHostNotFound = 11001;
constexpr Status kWsaTryAgain = 11002;
constexpr Status kWsaNoRecovery = 11003;
// kWsaNoData (11004) is in platform/status.h.

constexpr int kAddressFamilyInet = 2;  // AF_INET, the same number on both platforms
constexpr int kInetAddressLength = 4;

using InetAddress = std::array<uint8_t, 4>;

// A host as a lookup gives it: its official name, its aliases and its IPv4
// addresses (network order, as the bytes of a dotted address).
struct HostEntry {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<InetAddress> addresses;
};

// Reverse lookup of an IPv4 address. 87 for a family other than IPv4 or a
// length other than 4.
Status LookupHostByAddress(const void* address, int length, int family, HostEntry* out);

// Forward lookup of a host name. A dotted address given as the name answers
// itself (name and one address), without asking anyone, as the original
// does.
Status LookupHostByName(const char* name, HostEntry* out);

// The four bytes of a dotted IPv4 address "a.b.c.d" (each part 1 to 3
// decimal digits, at most 255, nothing before or after). False for any
// other text.
bool ParseDottedAddress(const char* text, uint8_t out[4]);

// "a.b.c.d" into `out` (at least 16 bytes).
void FormatDottedAddress(const uint8_t address[4], char* out, size_t size);

// This computer's host name (the original's gethostname) into `out`, cut to
// size - 1 characters. 0; 87 for a null or empty buffer; 11003 when the
// system gives no name (out then empty).
Status GetLocalHostName(char* out, size_t size);

// A set of hosts that answers lookups instead of the system resolver while
// it is installed. Lookups are counted, so a test can see whether a cache
// asked. Install and Uninstall must not run while other threads look up;
// lookups themselves may run on any thread.
class ResolverTable {
 public:
  ResolverTable() = default;
  ~ResolverTable();
  ResolverTable(const ResolverTable&) = delete;
  ResolverTable& operator=(const ResolverTable&) = delete;

  // Adds a host; each address is a dotted address (false, and nothing
  // added, when one is not).
  bool Add(const std::string& name, const std::vector<std::string>& addresses,
           const std::vector<std::string>& aliases = {});
  // Adds the hosts of a file in the hosts-file layout: an address, the
  // official name, then aliases, separated by blanks; "#" starts a remark.
  // Lines whose first field is not a dotted IPv4 address are passed over.
  // False when the file cannot be read (LastError says why).
  bool LoadHostsFile(const char* path);

  void Install();    // answers every lookup from now on
  void Uninstall();  // the system resolver answers again

  int addressLookups() const;
  int nameLookups() const;

  // Called at the start of every reverse lookup, outside the table's lock
  // (a test stands a slow resolver in with it).
  void SetAddressLookupHook(std::function<void()> hook);

  Status ByAddress(const uint8_t address[4], HostEntry* out);
  Status ByName(const char* name, HostEntry* out);

 private:
  mutable std::mutex lock_;
  std::vector<HostEntry> hosts_;
  std::function<void()> addressHook_;
  int addressLookups_ = 0;
  int nameLookups_ = 0;
  bool installed_ = false;
};

}  // namespace platform
