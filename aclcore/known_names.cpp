// The realms' users and groups, read once, against the names ACL entries give.
#include "aclcore/known_names.h"

#include <cctype>

#include "aclcore/acl_list.h"
#include "include/nocase.h"
#include "realm/realm_store.h"

namespace {

std::string Lower(const char* text) {
  std::string lower;
  for (const char* p = text; *p; ++p) lower += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  return lower;
}

void AddName(void* context, const char* name) { static_cast<std::set<std::string>*>(context)->insert(Lower(name)); }

const std::set<std::string>& Realms(KnownNames* known) {
  if (!known->realmsRead) {
    ListRealms(AddName, &known->realms);
    known->realmsRead = true;
  }
  return known->realms;
}

const std::set<std::string>& Accounts(KnownNames* known, bool group, const std::string& realm) {
  auto& lists = group ? known->groups : known->users;
  auto found = lists.find(realm);
  if (found != lists.end()) return found->second;
  std::set<std::string>& names = lists[realm];
  (group ? ListRealmGroups : ListRealmUsers)(realm.c_str(), AddName, &names);
  return names;
}

bool IsAnyone(const char* name) { return (name[0] == '*' || name[0] == '+') && name[1] == '\0'; }

std::string Quoted(const char* text) { return std::string("\"") + text + "\""; }

}  // namespace

std::string UnknownNameOf(KnownNames* known, bool group, const char* name, const char* realm) {
  const char* what = group ? "group" : "user";
  if (realm[0] == '*' && realm[1] == '\0') {
    if (group) return std::string("a group in realm \"*\" matches no one: it is looked up in its line's realm");
    if (IsAnyone(name)) return "";
    for (const std::string& each : Realms(known)) {
      if (Accounts(known, false, each).count(Lower(name))) return "";
    }
    return std::string("no realm has a user ") + Quoted(name);
  }
  if (!Realms(known).count(Lower(realm))) return "there is no realm " + Quoted(realm);
  if (IsAnyone(name) || Accounts(known, group, Lower(realm)).count(Lower(name))) return "";
  return "realm " + Quoted(realm) + " has no " + what + " " + Quoted(name);
}

std::string UnknownNameInLine(KnownNames* known, const char* line) {
  AclStrictLine strict;
  ParseStrictLine(line, &strict);
  if (strict.kind != kAclLineEntry) return "";
  bool group = EqualNoCase(strict.entry.header, kAclAllowGroup) || EqualNoCase(strict.entry.header, kAclRejectGroup);
  return UnknownNameOf(known, group, strict.entry.user, strict.entry.realm);
}
