// registry.conf: whether the registry is a PostgreSQL database, and which.
#include "platform/registry_conf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/prefix.h"

namespace platform::registry_db {

namespace {

// The limit is checked after each chunk is appended, so a file of exactly 65536 bytes still
// passes.
constexpr size_t kMaxConfBytes = 64 * 1024;

// Said once a process: a tool makes many calls, each refused the same way.
std::atomic<bool> g_refusalTold{false};

void TellRefusal(const std::string& path, const struct stat& st) {
  // exchange returns the earlier value, so of several threads refused at once a single one prints.
  if (g_refusalTold.exchange(true)) return;
  if (st.st_uid != geteuid()) {
    fprintf(stderr,
            "vantoria: %s belongs to another user; its connection string is not used\n",
            path.c_str());
  } else {
    fprintf(stderr,
            "vantoria: %s may be read or changed by other users (mode %04o); its connection "
            "string is not used until only its owner may (chmod 600 %s)\n",
            path.c_str(), static_cast<unsigned>(st.st_mode & 07777), path.c_str());
  }
}

// Stripping \r too lets a file with CRLF line ends read the same; a line of blanks alone becomes
// "".
std::string Trimmed(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

bool HasRegistryConf(const std::string& prefix) {
  struct stat st;
  // lstat does not follow links: a symbolic link counts even when its target is gone.
  return lstat((prefix + "/" + kRegistryConfName).c_str(), &st) == 0;
}

Status ReadRegistryConf(const std::string& prefix, RegistryConf* conf) {
  *conf = RegistryConf();
  conf->path = prefix + "/" + kRegistryConfName;
  int fd = open(conf->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return kOk;
    // There is one, and it cannot be read: never fall back to the file.
    conf->present = true;
    return errno == EACCES ? kAccessDenied : kRegistryIoFailed;
  }
  conf->present = true;
  struct stat st;
  // Checked on the open descriptor, so the owner and mode tested belong to the very file read
  // below, even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kRegistryIoFailed;
  }
  // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 and 0400 give 0.
  if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    TellRefusal(conf->path, st);
    return kAccessDenied;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return kRegistryIoFailed;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxConfBytes) {
      close(fd);
      return kRegistryIoFailed;
    }
  }
  close(fd);
  std::string joined;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = Trimmed(text.substr(at, end - at));
    // Lines are joined by one space: "host=db", "# main", "port=5432" become "host=db port=5432".
    // A # further along a line is kept, as a value may contain it.
    if (!line.empty() && line[0] != '#') joined += (joined.empty() ? "" : " ") + line;
    at = end + 1;
  }
  // present stays true here, so RegStoreDescription does not report the SQLite file.
  if (joined.empty()) return kRegistryIoFailed;
  conf->conninfo = joined;
  return kOk;
}

std::string NodeName() {
  char host[256] = "";
  // The last byte is held back and stays zero, so a truncated name is still terminated.
  gethostname(host, sizeof host - 1);
  std::string prefix = PrefixDir();
  char real[PATH_MAX];
  // Resolving links gives one name however the prefix was reached; on failure the path stays as
  // given.
  if (realpath(prefix.c_str(), real)) prefix = real;
  return std::string(host) + ":" + prefix;
}

}  // namespace platform::registry_db
