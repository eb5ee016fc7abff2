// The names an ACL entry gives, against the realms that hold them: a user
// or group a realm does not have, or a realm that does not exist, is the
// commonest slip in a hand-typed line ("alcie", "Defualt"); the server takes
// such a line without a word, and it then matches no one.
#pragma once
#include <map>
#include <set>
#include <string>

// What the realm store lists, each realm read once (a module realm's users
// come through its module, as the editor's lists have them). Names are kept
// in lower case: they compare without regard to case.
struct KnownNames {
  bool realmsRead = false;
  std::set<std::string> realms;
  std::map<std::string, std::set<std::string>> users;   // by realm
  std::map<std::string, std::set<std::string>> groups;  // by realm
};

// What of the entry does not exist, "" when all of it does: `there is no
// realm "Defualt"`, `realm "Default" has no user "alcie"` (or group).
// "*" and "+" name no one in particular and are not looked up; a realm "*"
// stands for every realm, so its user must be in one of them, and a group
// in it matches no one (membership is asked in the entry's own realm).
std::string UnknownNameOf(KnownNames* known, bool group, const char* name, const char* realm);

// The same for a line as the editor reads it (an entry line; any other line
// names no one and gives "").
std::string UnknownNameInLine(KnownNames* known, const char* line);
