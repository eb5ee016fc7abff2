// A stand-in external authentication module. Which entry points it exports
// is chosen at build time (see CMakeLists.txt); the data it serves is fixed:
//   users  alice ("wonderland", bcrypt), bob (empty stored form), ALICE
//          (a second alice that only differs in case)
//   groups staff: alice, bob, ghost (no such user); admins: Alice
// Every call is written to a log that tests read through VtCallLog.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#define VT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string& Log() {
  static std::string log;
  return log;
}
[[maybe_unused]] void Note(const std::string& call) { Log() += call + ";"; }

struct User {
  const char* name;
  const char* password;
  const char* description;
};
[[maybe_unused]] const User kUsers[] = {
    {"alice", "$2b$04$OAb66iBZg9c30LNdfTB4f.hNI6E6/pOt69GDqx2Rs2WGvWShfOGKK", "Alice A."},
    {"bob", "", "Builder"},
    {"ALICE", "duplicate", "second alice"},
};
struct Group {
  const char* name;
  const char* description;
  const char* members[4];
};
[[maybe_unused]] const Group kGroups[] = {
    {"staff", "Staff", {"alice", "bob", "ghost", nullptr}},
    {"admins", "Admins", {"Alice", nullptr, nullptr, nullptr}},
};

[[maybe_unused]] bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Writes `text`, or, in the misbehaving build, 100 characters instead
// whenever `text` begins with "long".
[[maybe_unused]] void Put(char* out, const char* text) {
#ifdef VT_OVERFLOW
  if (strncmp(text, "long", 4) == 0) {
    memset(out, 'L', 100);
    out[100] = '\0';
    return;
  }
#endif
  strcpy(out, text);
}

}  // namespace

VT_EXPORT const char* VtCallLog() { return Log().c_str(); }
VT_EXPORT void VtResetLog() { Log().clear(); }

#if defined(VT_NINE) || defined(VT_TWO)
VT_EXPORT int EnumReadUserInfoEntry(char* user, char* password, char* description, int index) {
  Note("EnumReadUserInfoEntry(" + std::to_string(index) + ")");
#ifdef VT_OVERFLOW
  // Misbehaving data: a long name, a long password, then a good user.
  static const User kBad[] = {{"longname", "", ""}, {"carol", "longpass", ""}, {"dave", "", "ok"}};
  if (index < 0 || index >= 3) return 0;
  const User& u = kBad[index];
#else
  if (index < 0 || index >= 3) return 0;
  const User& u = kUsers[index];
#endif
  Put(user, u.name);
  Put(password, u.password);
  Put(description, u.description);
  return 1;
}

VT_EXPORT int EnumReadGroupName(char* group, char* description, int index) {
  Note("EnumReadGroupName(" + std::to_string(index) + ")");
#ifdef VT_OVERFLOW
  static const char* kBad[] = {"longgroup", "crew"};
  if (index < 0 || index >= 2) return 0;
  Put(group, kBad[index]);
  Put(description, "");
#else
  if (index < 0 || index >= 2) return 0;
  Put(group, kGroups[index].name);
  Put(description, kGroups[index].description);
#endif
  return 1;
}
#endif

#ifdef VT_NINE
VT_EXPORT int AddUserInfoEntry(const char* user, const char* password, const char* description) {
  Note(std::string("AddUserInfoEntry(") + user + "," + password + "," + description + ")");
  return strcmp(user, "stop") == 0 ? 0 : 1;
}
VT_EXPORT int DeleteUserInfoEntry() { return 0; }
VT_EXPORT int AddGroupName(const char* group, const char* description) {
  Note(std::string("AddGroupName(") + group + "," + description + ")");
  return strcmp(group, "stop") == 0 ? 0 : 1;
}
VT_EXPORT int DeleteGroupName() { return 0; }
VT_EXPORT int EnumReadGroupMember(const char* group, char* member, int index) {
  Note(std::string("EnumReadGroupMember(") + group + "," + std::to_string(index) + ")");
#ifdef VT_OVERFLOW
  static const char* kBad[] = {"longmember", "dave"};
  if (!SameName(group, "crew") || index < 0 || index >= 2) return 0;
  Put(member, kBad[index]);
  return 1;
#else
  for (const Group& g : kGroups) {
    if (!SameName(g.name, group)) continue;
    if (index < 0 || index >= 4 || !g.members[index]) return 0;
    Put(member, g.members[index]);
    return 1;
  }
  return 0;
#endif
}
VT_EXPORT int AddGroupMember(const char* group, const char* member) {
  Note(std::string("AddGroupMember(") + group + "," + member + ")");
  return strcmp(member, "stop") == 0 ? 0 : 1;
}
VT_EXPORT int DeleteGroupMember() { return 0; }
#endif

#ifdef VT_ENCRYPT
// The module's own stored form: "enc:" and the password reversed.
VT_EXPORT int EncryptionMethod(const char* user, const char* password, char* stored) {
  Note(std::string("EncryptionMethod(") + user + ")");
#ifdef VT_OVERFLOW
  (void)password;
  memset(stored, 'E', 100);
  stored[100] = '\0';
#else
  std::string reversed(password);
  reversed.assign(reversed.rbegin(), reversed.rend());
  snprintf(stored, 65, "enc:%s", reversed.c_str());
#endif
  return 0;
}
#endif

#ifdef VT_VERIFY
// VT_VERIFY_YES is the answer for a right password (any non-zero is yes).
#ifndef VT_VERIFY_YES
#define VT_VERIFY_YES 1
#endif
VT_EXPORT int VerifyUserPassword(const char* user, const char* password) {
  Note(std::string("VerifyUserPassword(") + user + ")");
  return SameName(user, "alice") && strcmp(password, "wonderland") == 0 ? VT_VERIFY_YES : 0;
}
#endif

#ifdef VT_MEMBER
VT_EXPORT int IsGroupMember(const char* group, const char* user) {
  Note(std::string("IsGroupMember(") + group + "," + user + ")");
  return SameName(group, "staff") && SameName(user, "alice");
}
#endif

#ifdef VT_HOLD
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
// The holding build: while the file $VT_HOLD_DIR/hold exists, InitCache
// makes $VT_HOLD_DIR/entered and waits (at most a minute) for
// $VT_HOLD_DIR/release, so that a test holds a realm cache's load half-way.
namespace {
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
void Hold() {
  const char* dir = getenv("VT_HOLD_DIR");
  if (!dir || !Exists(std::string(dir) + "/hold")) return;
  int fd = open((std::string(dir) + "/entered").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
  for (int i = 0; i < 6000 && !Exists(std::string(dir) + "/release"); ++i) usleep(10000);
}
}  // namespace
#endif

#ifdef VT_CACHE
VT_EXPORT int InitCache() {
  Note("InitCache");
#ifdef VT_HOLD
  Hold();
#endif
  return 0;
}
VT_EXPORT int PurgeCache() {
  Note("PurgeCache");
  return 0;
}
VT_EXPORT int FlushCache() {
  Note("FlushCache");
  return 0;
}
#endif
