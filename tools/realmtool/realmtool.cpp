// realmtool: lists and changes the realms of an installation: users,
// groups and members kept in the registry, and users' passwords in the
// stored form the server verifies.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "include/server_config.h"
#include "realm/bauth.h"
#include "realm/members.h"
#include "realm/password.h"
#include "realm/realm_module.h"
#include "realm/realm_store.h"
#include "tools/cli/cli.h"

namespace {

using platform::RegKey;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr size_t kCacheRealmLimit = 32;   // longer names stop the server's realm list
constexpr size_t kEntryNameLimit = 64;    // users and groups the server's cache reads
constexpr size_t kDescriptionLimit = 64;

const char kUsage[] =
    "Usage: realmtool COMMAND [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "Lists and changes the realms of the installation in VANTORIA_PREFIX: their\n"
    "users, groups and members, and users' passwords.\n"
    "\n"
    "Commands:\n"
    "  realms                          list the realms and what serves each\n"
    "  users REALM                     list a realm's users\n"
    "  groups REALM                    list a realm's groups\n"
    "  members REALM GROUP             list a group's members\n"
    "  add-realm REALM                 create a realm kept in the registry\n"
    "  add-user REALM USER             add a user and set its password\n"
    "  passwd REALM USER               set a user's password\n"
    "  remove-user REALM USER          remove a user and its memberships\n"
    "  add-group REALM GROUP           add a group\n"
    "  remove-group REALM GROUP        remove a group\n"
    "  add-member REALM GROUP USER     add a user to a group\n"
    "  remove-member REALM GROUP USER  remove a user from a group\n"
    "  verify REALM USER               check a password as the server does\n"
    "                                  (exit 0 when it matches, 1 when not)\n"
    "\n"
    "Options:\n"
    "  --password-stdin    read the password from the first line of standard\n"
    "                      input instead of asking at the terminal\n"
    "  --cost N            bcrypt cost of the stored password, 4 to 31 (default 8);\n"
    "                      each step doubles the time of every password check\n"
    "  --description TEXT  description of a new user or group (64 characters)\n"
    "  --no-password       add-user: store the empty password, which only an\n"
    "                      empty password matches\n"
    "  -h, --help          show this help\n"
    "      --version       show the version and exit\n"
    "\n"
    "Passwords are never taken from the command line and cannot hold a NUL\n"
    "byte. User and group names have 1 to 64 characters and no blanks, commas,\n"
    "\";\", \"!\", \":\", backslashes or control characters, and are not \"*\" or\n"
    "\"+\": an ACL line or Basic authentication could not carry them. Changes\n"
    "are refused for realms whose users and groups come from an external\n"
    "authentication module. A module that exports only some of the management\n"
    "entries is named in a warning: the server then reads the registry, while\n"
    "the editor's lists (and this tool's) read the module.\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage or no installation at\n"
    "the prefix.\n";

const cli::Program kProgram = {"realmtool", kUsage, kExitUsage};

struct Options {
  bool passwordStdin = false;
  bool noPassword = false;
  bool hasDescription = false;
  int cost = kDefaultPasswordCost;
  std::string description;
  std::vector<std::string> args;  // the command and its arguments
};

void Error(const char* format, const std::string& a = "", const std::string& b = "",
           const std::string& c = "") {
  fprintf(stderr, "realmtool: ");
  fprintf(stderr, format, a.c_str(), b.c_str(), c.c_str());
  fputc('\n', stderr);
}

using platform::ErrorText;

void Wipe(std::string* secret) {
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

// --- names ------------------------------------------------------------------

// A realm name the server's readers can carry: 1..limit characters, no
// backslash (a key separator), no comma or colon, no control characters, no
// surrounding blanks, and not "*" or "+". Inner blanks are fine: a realm is
// named in its own field, and in quotes in the Basic challenge.
bool CheckRealmName(const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit) {
    Error("Realm names have 1 to %s characters", std::to_string(limit));
    return false;
  }
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\' || c == ',' || c == ':') {
      Error("Realm name \"%s\" holds a character that is not allowed (\\ , : or a control character)",
            name);
      return false;
    }
  }
  if (name.front() == ' ' || name.back() == ' ' || name == "*" || name == "+") {
    Error("Realm name \"%s\" is not allowed", name);
    return false;
  }
  return true;
}

// A user or group name an ACL line and Basic authentication can carry:
// 1..limit characters, no blank (an ACL line's fields are cut at one), no
// backslash (a key separator), no comma, ";" or ":" (ACL and Basic
// authentication separators), no "!", no control characters, and not the
// ACL wildcards "*" and "+".
bool CheckAccountName(const char* what, const std::string& name, size_t limit) {
  if (name.empty() || name.size() > limit) {
    Error("%s names have 1 to %s characters", what, std::to_string(limit));
    return false;
  }
  for (unsigned char c : name) {
    if (c <= 0x20 || c == 0x7f || strchr("\\,:;!", c)) {
      Error("%s name \"%s\" holds a character that is not allowed (a blank, \\ , : ; ! or a "
            "control character)",
            what, name);
      return false;
    }
  }
  if (name == "*" || name == "+") {
    Error("%s name \"%s\" is not allowed", what, name);
    return false;
  }
  return true;
}

std::string RealmPath(const std::string& realm, const char* sub = nullptr,
                      const std::string& name = "") {
  char path[platform::kMaxPath];
  if (!BuildRealmKeyPath(realm.c_str(), sub, name.empty() ? nullptr : name.c_str(), path,
                         sizeof path)) {
    return "";
  }
  return path;
}

// --- registry helpers -----------------------------------------------------

// The registry calls give their status without setting the last error; a
// failure is kept there so that the message names it.
platform::Status Noted(platform::Status status) {
  if (status != platform::kOk) platform::SetLastError(status);
  return status;
}

// A key below HKEY_LOCAL_MACHINE by its path, its failure noted.
class Key {
 public:
  // An empty path would be the root itself: never that.
  platform::Status Open(const std::string& path) {
    if (path.empty()) return Noted(platform::kInvalidParameter);
    return Noted(platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key_.out()));
  }
  platform::Status Create(const std::string& path, bool* created = nullptr) {
    if (path.empty()) return Noted(platform::kInvalidParameter);
    return Noted(platform::RegCreateKey(platform::kHkeyLocalMachine, path.c_str(), key_.out(), created));
  }
  RegKey get() const { return key_.get(); }

 private:
  platform::ScopedRegKey key_;
};

std::vector<std::string> SubkeyNames(const std::string& path) {
  std::vector<std::string> names;
  Key key;
  if (key.Open(path) != platform::kOk) return names;
  for (uint32_t index = 0;; ++index) {
    char name[1024];
    uint32_t size = sizeof name;
    platform::Status status = platform::RegEnumKey(key.get(), index, name, &size);
    if (status == platform::kMoreData) continue;
    if (status != platform::kOk) break;
    names.push_back(name);
  }
  return names;
}

// The stored spelling of `name` among the subkeys of `path`, or "".
std::string FindSubkey(const std::string& path, const std::string& name) {
  for (const std::string& entry : SubkeyNames(path)) {
    if (RealmNamesEqual(entry.c_str(), name.c_str())) return entry;
  }
  return "";
}

// A "Members" value as its names, up to the empty one.
bool ReadMembers(RegKey key, std::vector<std::string>* names) {
  names->clear();
  uint32_t size = 0;
  platform::Status status = platform::RegQueryValue(key, "Members", nullptr, nullptr, &size);
  if (status == platform::kFileNotFound) return true;
  if (status != platform::kOk) return false;
  std::vector<char> data(size + 1, '\0');
  if (platform::RegQueryValue(key, "Members", nullptr, data.data(), &size) != platform::kOk) {
    return false;
  }
  realm_members::Walk(data.data(), size, [&](std::string_view name, bool) {
    names->emplace_back(name);
    return true;
  });
  return true;
}

platform::Status WriteMembers(RegKey key, const std::vector<std::string>& names) {
  std::string bytes = realm_members::Encode(names);
  return Noted(platform::RegSetValue(key, "Members", platform::kRegMultiSz, bytes.data(),
                                     static_cast<uint32_t>(bytes.size())));
}

void WarnIfMembersTooLong(const std::string& group, const std::vector<std::string>& names) {
  size_t size = realm_members::Encode(names).size();
  if (size > kMembersValueLimit) {
    fprintf(stderr,
            "realmtool: warning: the member list of group \"%s\" is now %zu bytes; access "
            "checks read at most %u bytes of it and find no member in a longer list\n",
            group.c_str(), size, kMembersValueLimit);
  }
}

// Runs `body` as one registry transaction.
template <typename Body>
bool InTransaction(Body body) {
  struct Context {
    Body* body;
  } context{&body};
  return platform::RegTransaction(
      [](void* c) -> bool { return (*static_cast<Context*>(c)->body)(); }, &context);
}

// --- realms -----------------------------------------------------------------

// The store's readers see a registry they cannot read as one without
// realms; the tool tells the two apart, or a broken registry.db would read
// as an empty one. False after a message.
bool RealmsReadable() {
  Key realms;
  platform::Status status = realms.Open(kRealmsKeyPath);
  if (status == platform::kOk || status == platform::kFileNotFound) return true;
  Error("the realms cannot be read: %s", ErrorText(status));
  return false;
}

// The realm as the server sees it, or a message and false.
bool RequireRealm(const std::string& realm, RealmInfo* info) {
  if (RealmPath(realm).empty()) {
    Error("\"%s\" is not a realm name", realm);
    return false;
  }
  if (!RealmsReadable()) return false;
  *info = DescribeRealm(realm.c_str());
  if (info->source == RealmSource::kNone) {
    Error("no realm \"%s\"", realm);
    return false;
  }
  return true;
}

// A module that exports some of the nine management entries but not all is
// not used for users and groups by the server, which reads the registry;
// the direct operations (the editor's lists, this tool's) read the module.
void WarnPartialModule(const std::string& realm, const RealmInfo& info, const char* shown) {
  if (info.managementEntries == 0 || info.managementEntries == 9) return;
  fprintf(stderr,
          "realmtool: warning: module \"%s\" of realm \"%s\" exports %d of the 9 management "
          "entries: the server reads the realm's users and groups from the registry, the "
          "editor's lists from the module; %s\n",
          info.moduleName, realm.c_str(), info.managementEntries, shown);
}

// A realm whose users and groups this tool may change.
bool RequireRegistryRealm(const std::string& realm, RealmInfo* info) {
  if (!RequireRealm(realm, info)) return false;
  if (info->source == RealmSource::kModule) {
    Error("realm \"%s\" is served by its module \"%s\"; change its users and groups there",
          realm, info->moduleName);
    return false;
  }
  if (info->moduleNamed && info->moduleStatus != platform::kOk) {
    fprintf(stderr,
            "realmtool: warning: module \"%s\" of realm \"%s\" cannot be loaded (%s); the realm "
            "is changed as a registry realm\n",
            info->moduleName, realm.c_str(), ErrorText(info->moduleStatus).c_str());
  }
  WarnPartialModule(realm, *info, "this change is made in the registry");
  return true;
}

std::string Describe(const std::string& realm, const RealmInfo& info) {
  std::string text;
  if (info.source == RealmSource::kModule) {
    text = std::string("module ") + info.moduleName;
  } else {
    text = "registry";
    if (info.hasEncryptionMethod) {
      text += std::string(", passwords in the form of module ") + info.moduleName;
    } else if (info.moduleNamed && info.moduleStatus != platform::kOk) {
      text += std::string(" (module ") + info.moduleName + " cannot be loaded: " +
              ErrorText(info.moduleStatus) + ")";
    }
    if (info.managementEntries > 0 && info.managementEntries < 9) {
      text += std::string(" (module ") + info.moduleName + " exports " +
              std::to_string(info.managementEntries) +
              " of the 9 management entries: the editor lists its users and groups)";
    }
    Key users, groups;
    if (users.Open(RealmPath(realm, "Users")) != platform::kOk ||
        groups.Open(RealmPath(realm, "Groups")) != platform::kOk) {
      text += "; not served until it has users and groups";
    }
  }
  if (realm.size() > kCacheRealmLimit) {
    text += "; name longer than 32 characters: the server stops reading realms here";
  }
  return text;
}

int ListRealmsCommand() {
  if (!RealmsReadable()) return kExitFailed;
  std::vector<std::string> names;
  ListRealms(
      [](void* c, const char* n) { static_cast<std::vector<std::string>*>(c)->push_back(n); },
      &names);
  for (const std::string& realm : names) {
    printf("%s\t%s\n", realm.c_str(), Describe(realm, DescribeRealm(realm.c_str())).c_str());
  }
  return kExitOk;
}

void PrintName(void*, const char* name) { printf("%s\n", name); }

int ListAccountsCommand(const std::string& realm, bool users) {
  RealmInfo info;
  if (!RequireRealm(realm, &info)) return kExitFailed;
  WarnPartialModule(realm, info, "this list comes from the module");
  if (users) {
    ListRealmUsers(realm.c_str(), PrintName, nullptr);
  } else {
    ListRealmGroups(realm.c_str(), PrintName, nullptr);
  }
  return kExitOk;
}

int ListMembersCommand(const std::string& realm, const std::string& group) {
  RealmInfo info;
  if (!RequireRealm(realm, &info)) return kExitFailed;
  WarnPartialModule(realm, info, "this list comes from the module");
  if (platform::ModuleHandle module = OpenRealmModule(realm.c_str())) {
    platform::ScopedModule owner(module);
    RealmModule table;
    LookUpRealmModuleEntries(module, &table);
    if (!table.EnumReadGroupMember) return kExitOk;
    if (table.InitCache) table.InitCache();
    ModuleOutput output;
    char name[kEntryNameLimit + 1];
    for (int index = 0;; ++index) {
      output.Prepare();
      if (table.EnumReadGroupMember(group.c_str(), output.data(), index) != 1) break;
      if (output.Take(name, sizeof name)) printf("%s\n", name);
    }
    if (table.PurgeCache) table.PurgeCache();
    return kExitOk;
  }
  Key key;
  std::string path = RealmPath(realm, "Groups", group);
  if (path.empty() || key.Open(path) != platform::kOk) {
    Error("no group \"%s\" in realm \"%s\"", group, realm);
    return kExitFailed;
  }
  std::vector<std::string> names;
  if (!ReadMembers(key.get(), &names)) {
    Error("the member list of group \"%s\" cannot be read", group);
    return kExitFailed;
  }
  for (const std::string& n : names) printf("%s\n", n.c_str());
  return kExitOk;
}

int AddRealmCommand(const std::string& realm) {
  if (!CheckRealmName(realm, kCacheRealmLimit)) return kExitFailed;
  if (DescribeRealm(realm.c_str()).source != RealmSource::kNone) {
    Error("realm \"%s\" already exists", realm);
    return kExitFailed;
  }
  bool ok = InTransaction([&] {
    Key users, groups;
    return users.Create(RealmPath(realm, "Users")) == platform::kOk &&
           groups.Create(RealmPath(realm, "Groups")) == platform::kOk;
  });
  if (!ok) {
    Error("realm \"%s\" could not be created: %s", realm, ErrorText(platform::LastError()));
    return kExitFailed;
  }
  return kExitOk;
}

// --- passwords --------------------------------------------------------------

struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void RestoreTerminal() {
  if (terminalChanged) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    terminalChanged = 0;
  }
}

void OnSignal(int signal) {
  RestoreTerminal();
  const char newline = '\n';
  ssize_t ignored = write(STDERR_FILENO, &newline, 1);
  (void)ignored;
  _exit(128 + signal);
}

// A password line is read up to this many characters (a stored password
// holds far fewer), so an endless input such as /dev/zero stops.
constexpr size_t kMaxPasswordLine = 1024;

// False at end of input, or for a line over kMaxPasswordLine (then
// *tooLong is set).
bool ReadLine(FILE* in, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  int c;
  bool any = false;
  while ((c = fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() == kMaxPasswordLine) {
      *tooLong = true;
      return false;
    }
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// Reads one line from the terminal with echo off.
bool PromptHidden(const char* prompt, std::string* line) {
  fputs(prompt, stderr);
  fflush(stderr);
  struct termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  terminalChanged = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  bool tooLong = false;
  bool read = ReadLine(stdin, line, &tooLong);
  RestoreTerminal();
  return read;
}

// A new password (asked twice at the terminal, not empty unless stored with
// --no-password), or with `existing` one to check (asked once, may be empty).
bool ReadPassword(const Options& options, std::string* password, bool existing = false) {
  if (options.passwordStdin) {
    bool tooLong = false;
    if (!ReadLine(stdin, password, &tooLong)) {
      Error(tooLong ? "the password line on standard input is longer than 1024 characters"
                    : "no password on standard input");
      return false;
    }
  } else {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
      Error("standard input is no terminal to ask for the password; use --password-stdin");
      return false;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaction(s, &action, nullptr);
    std::string again;
    bool ok = existing ? PromptHidden("Password: ", password)
                       : PromptHidden("New password: ", password) &&
                             PromptHidden("Retype new password: ", &again);
    if (existing) again = *password;
    bool same = ok && again == *password;
    Wipe(&again);
    if (!ok) {
      Error("no password was entered");
      return false;
    }
    if (!same) {
      Wipe(password);
      Error("the passwords do not match");
      return false;
    }
  }
  if (password->find('\0') != std::string::npos) {
    Wipe(password);
    Error("a password cannot hold a NUL byte");
    return false;
  }
  if (existing) return true;  // a long one simply does not match
  if (password->size() > kMaxPasswordLength) {
    Wipe(password);
    Error("a password has at most %s characters", std::to_string(kMaxPasswordLength));
    return false;
  }
  if (password->empty()) {
    Error("empty password refused; use --no-password to store an empty one");
    return false;
  }
  return true;
}

// The stored form of a new password for `user`, or false after a message.
bool NewStoredPassword(const Options& options, const std::string& realm, const std::string& user,
                       char* stored, size_t size) {
  std::string password;
  if (!options.noPassword && !ReadPassword(options, &password)) return false;
  bool ok = MakeRealmStoredPassword(realm.c_str(), user.c_str(), password.c_str(), options.cost,
                                    stored, static_cast<uint32_t>(size));
  Wipe(&password);
  if (!ok) Error("the stored form of the password could not be made");
  return ok;
}

// --- changes ----------------------------------------------------------------

bool Failed(const char* what, const std::string& name) {
  platform::Status status = platform::LastError();
  Error("%s \"%s\" could not be changed: %s", what, name,
        status != platform::kOk ? ErrorText(status) : std::string("the registry refused it"));
  return false;
}

// Users and groups: each is a subkey of its realm's key of that kind.
struct EntryKind {
  const char* title;  // "User": opens a message
  const char* word;   // "user": within one
  const char* key;    // the realm's subkey that holds them
  const char* other;  // the realm's subkey of the other kind
};
constexpr EntryKind kUser{"User", "user", "Users", "Groups"};
constexpr EntryKind kGroup{"Group", "group", "Groups", "Users"};

// The stored spelling of user or group `name` of `realm`, or "" after a
// message.
std::string FindEntry(const std::string& realm, const EntryKind& kind, const std::string& name) {
  std::string stored = FindSubkey(RealmPath(realm, kind.key), name);
  if (stored.empty()) Error("no %s \"%s\" in realm \"%s\"", kind.word, name, realm);
  return stored;
}

// FindEntry in a realm this tool may change.
std::string FindChangeableEntry(const std::string& realm, const EntryKind& kind,
                                const std::string& name) {
  RealmInfo info;
  if (!RequireRegistryRealm(realm, &info)) return "";
  return FindEntry(realm, kind, name);
}

// Whether user or group `name` may be added to `realm`, or a message.
bool CanAddEntry(const std::string& realm, const EntryKind& kind, const std::string& name) {
  RealmInfo info;
  if (!RequireRegistryRealm(realm, &info) || !CheckAccountName(kind.title, name, kEntryNameLimit)) {
    return false;
  }
  if (!FindSubkey(RealmPath(realm, kind.key), name).empty()) {
    Error("%s \"%s\" already exists in realm \"%s\"", kind.word, name, realm);
    return false;
  }
  return true;
}

// Within a transaction: creates the key of a new user or group (refusing
// one that is there already) and the realm's key of the other kind, without
// which the server leaves the whole realm out.
bool CreateEntry(const std::string& realm, const EntryKind& kind, const std::string& name,
                 Key* key) {
  Key other;
  bool created = false;
  if (key->Create(RealmPath(realm, kind.key, name), &created) != platform::kOk || !created) {
    return false;
  }
  return other.Create(RealmPath(realm, kind.other)) == platform::kOk;
}

int AddUserCommand(const Options& options, const std::string& realm, const std::string& user) {
  if (!CanAddEntry(realm, kUser, user)) return kExitFailed;
  char stored[kStoredPasswordSize];
  if (!NewStoredPassword(options, realm, user, stored, sizeof stored)) return kExitFailed;
  bool ok = InTransaction([&] {
    Key key;
    if (!CreateEntry(realm, kUser, user, &key)) return false;
    if (Noted(platform::RegSetString(key.get(), "Pass", stored)) != platform::kOk) return false;
    return !options.hasDescription ||
           Noted(platform::RegSetString(key.get(), "Description", options.description.c_str())) ==
               platform::kOk;
  });
  return ok ? kExitOk : (Failed("User", user), kExitFailed);
}

int PasswdCommand(const Options& options, const std::string& realm, const std::string& user) {
  std::string stored_name = FindChangeableEntry(realm, kUser, user);
  if (stored_name.empty()) return kExitFailed;
  char stored[kStoredPasswordSize];
  if (!NewStoredPassword(options, realm, stored_name, stored, sizeof stored)) return kExitFailed;
  Key key;
  if (key.Open(RealmPath(realm, "Users", stored_name)) != platform::kOk ||
      Noted(platform::RegSetString(key.get(), "Pass", stored)) != platform::kOk) {
    return Failed("User", user), kExitFailed;
  }
  return kExitOk;
}

int RemoveUserCommand(const std::string& realm, const std::string& user) {
  std::string stored_name = FindChangeableEntry(realm, kUser, user);
  if (stored_name.empty()) return kExitFailed;
  std::vector<std::string> groups = SubkeyNames(RealmPath(realm, "Groups"));
  bool ok = InTransaction([&] {
    for (const std::string& group : groups) {
      Key key;
      if (key.Open(RealmPath(realm, "Groups", group)) != platform::kOk) continue;
      std::vector<std::string> members, kept;
      if (!ReadMembers(key.get(), &members)) continue;
      for (const std::string& m : members) {
        if (!RealmNamesEqual(m.c_str(), user.c_str())) kept.push_back(m);
      }
      if (kept.size() != members.size() && WriteMembers(key.get(), kept) != platform::kOk) {
        return false;
      }
    }
    Key users;
    return users.Open(RealmPath(realm, "Users")) == platform::kOk &&
           Noted(platform::RegDeleteTree(users.get(), stored_name.c_str())) == platform::kOk;
  });
  return ok ? kExitOk : (Failed("User", user), kExitFailed);
}

int AddGroupCommand(const Options& options, const std::string& realm, const std::string& group) {
  if (!CanAddEntry(realm, kGroup, group)) return kExitFailed;
  bool ok = InTransaction([&] {
    Key key;
    if (!CreateEntry(realm, kGroup, group, &key)) return false;
    // The installer's reader leaves out a group without both values.
    return WriteMembers(key.get(), {}) == platform::kOk &&
           Noted(platform::RegSetString(key.get(), "Description", options.description.c_str())) ==
               platform::kOk;
  });
  return ok ? kExitOk : (Failed("Group", group), kExitFailed);
}

int RemoveGroupCommand(const std::string& realm, const std::string& group) {
  std::string stored_name = FindChangeableEntry(realm, kGroup, group);
  if (stored_name.empty()) return kExitFailed;
  Key groups;
  if (groups.Open(RealmPath(realm, "Groups")) != platform::kOk ||
      Noted(platform::RegDeleteTree(groups.get(), stored_name.c_str())) != platform::kOk) {
    return Failed("Group", group), kExitFailed;
  }
  return kExitOk;
}

int ChangeMemberCommand(const std::string& realm, const std::string& group,
                        const std::string& user, bool add) {
  std::string groupName = FindChangeableEntry(realm, kGroup, group);
  if (groupName.empty()) return kExitFailed;
  // Only a user of the realm joins; any name listed may leave.
  std::string userName = add ? FindEntry(realm, kUser, user) : "";
  if (add && userName.empty()) return kExitFailed;
  Key key;
  std::vector<std::string> members;
  if (key.Open(RealmPath(realm, "Groups", groupName)) != platform::kOk ||
      !ReadMembers(key.get(), &members)) {
    Error("the member list of group \"%s\" cannot be read", group);
    return kExitFailed;
  }
  std::vector<std::string> changed;
  bool listed = false;
  for (const std::string& m : members) {
    if (RealmNamesEqual(m.c_str(), user.c_str())) {
      listed = true;
      if (!add) continue;
    }
    changed.push_back(m);
  }
  if (add && listed) {
    Error("user \"%s\" is already a member of group \"%s\"", user, group);
    return kExitFailed;
  }
  if (!add && !listed) {
    Error("user \"%s\" is not a member of group \"%s\"", user, group);
    return kExitFailed;
  }
  if (add) changed.push_back(userName);
  if (WriteMembers(key.get(), changed) != platform::kOk) {
    return Failed("Group", group), kExitFailed;
  }
  if (add) WarnIfMembersTooLong(groupName, changed);
  return kExitOk;
}

// The password check of Basic authentication, through the server's own
// realm cache.
int VerifyCommand(const Options& options, const std::string& realm, const std::string& user) {
  RealmInfo info;
  if (!RequireRealm(realm, &info)) return kExitFailed;
  WarnPartialModule(realm, info, "this check reads the registry, as the server does");
  std::string password;
  if (!ReadPassword(options, &password, true)) return kExitFailed;
  RegKey parameters = 0;
  if (Noted(platform::RegOpenKey(platform::kHkeyLocalMachine, ParametersKey, &parameters)) !=
      platform::kOk) {
    Wipe(&password);
    Error("the realms cannot be read: %s", ErrorText(platform::LastError()));
    return kExitFailed;
  }
  bauth::LoadRealms(parameters);
  platform::RegCloseKey(parameters);
  bool matches = bauth::VerifyRealmPassword(realm.c_str(), user.c_str(), password.c_str());
  Wipe(&password);
  bauth::FreeRealms();
  if (!matches) {
    Error("password verification failed for user \"%s\" of realm \"%s\"", user, realm);
    return kExitFailed;
  }
  printf("Password for user %s of realm %s correct.\n", user.c_str(), realm.c_str());
  return kExitOk;
}

// --- command line -----------------------------------------------------------

bool ParseOptions(int argc, char** argv, Options* options, bool* help) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      options->args.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      *help = true;
    } else if (arg == "--password-stdin") {
      options->passwordStdin = true;
    } else if (arg == "--no-password") {
      options->noPassword = true;
    } else if (arg == "--cost" || arg.rfind("--cost=", 0) == 0) {
      std::string value = arg == "--cost" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(7);
      char* end = nullptr;
      long cost = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || cost < kMinPasswordCost || cost > kMaxPasswordCost) {
        cli::UsageError(kProgram, "--cost takes a number from 4 to 31");
        return false;
      }
      options->cost = static_cast<int>(cost);
    } else if (arg == "--description" || arg.rfind("--description=", 0) == 0) {
      if (arg == "--description" && i + 1 >= argc) {
        cli::UsageError(kProgram, "--description needs a text");
        return false;
      }
      options->description = arg == "--description" ? argv[++i] : arg.substr(14);
      options->hasDescription = true;
      if (options->description.size() > kDescriptionLimit) {
        cli::UsageError(kProgram, "a description has at most 64 characters");
        return false;
      }
    } else if (arg.rfind("--password", 0) == 0 || arg == "-p") {
      cli::UsageError(kProgram, "passwords are not taken from the command line; use --password-stdin");
      return false;
    } else {
      cli::UnknownOption(kProgram, arg.c_str());
      return false;
    }
  }
  return true;
}

struct Command {
  const char* name;
  size_t arguments;
};
constexpr Command kCommands[] = {
    {"realms", 0},     {"users", 1},        {"groups", 1},       {"members", 2},
    {"add-realm", 1},  {"add-user", 2},     {"passwd", 2},       {"remove-user", 2},
    {"add-group", 2}, {"remove-group", 2}, {"add-member", 3}, {"remove-member", 3},
    {"verify", 2},
};

int Run(const Options& o) {
  const std::vector<std::string>& a = o.args;
  const std::string& c = a[0];
  if (c == "realms") return ListRealmsCommand();
  if (c == "users") return ListAccountsCommand(a[1], true);
  if (c == "groups") return ListAccountsCommand(a[1], false);
  if (c == "members") return ListMembersCommand(a[1], a[2]);
  if (c == "add-realm") return AddRealmCommand(a[1]);
  if (c == "add-user") return AddUserCommand(o, a[1], a[2]);
  if (c == "passwd") return PasswdCommand(o, a[1], a[2]);
  if (c == "remove-user") return RemoveUserCommand(a[1], a[2]);
  if (c == "add-group") return AddGroupCommand(o, a[1], a[2]);
  if (c == "remove-group") return RemoveGroupCommand(a[1], a[2]);
  if (c == "add-member") return ChangeMemberCommand(a[1], a[2], a[3], true);
  if (c == "verify") return VerifyCommand(o, a[1], a[2]);
  return ChangeMemberCommand(a[1], a[2], a[3], false);
}

}  // namespace

int main(int argc, char** argv) {
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, &options, &help)) return kExitUsage;
  if (help) {
    fputs(kUsage, stdout);
    return kExitOk;
  }
  if (options.args.empty()) return cli::UsageError(kProgram, "no command given");
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (options.args[0] == c.name) command = &c;
  }
  if (!command) return cli::UsageError(kProgram, "unknown command \"" + options.args[0] + "\"");
  if (options.args.size() != command->arguments + 1) {
    return cli::UsageError(kProgram, std::string(command->name) + " takes " +
                                         std::to_string(command->arguments) + " argument(s)");
  }
  const std::string& name = options.args[0];
  bool takesPassword = name == "add-user" || name == "passwd";
  if (options.cost != kDefaultPasswordCost && !takesPassword) {
    return cli::UsageError(kProgram, "--cost goes with add-user and passwd only");
  }
  if (options.passwordStdin && !takesPassword && name != "verify") {
    return cli::UsageError(kProgram, "--password-stdin goes with add-user, passwd and verify only");
  }
  if (options.noPassword && name != "add-user") {
    return cli::UsageError(kProgram, "--no-password goes with add-user only");
  }
  bool reads = name == "realms" || name == "users" || name == "groups" || name == "members" ||
               name == "verify";
  if (reads && !cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (!reads) cli::AnnounceNewRegistry(kProgram);
  status = Run(options);
  fflush(stdout);
  return status;
}
