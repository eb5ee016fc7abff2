// The rules by which the realm caches read a registry realm, for the
// caches themselves and for the configuration report, which explains what
// they left out: both call these, so that the two cannot drift.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/registry.h"
#include "realm/members.h"

namespace realm_cache {

constexpr int kEntryTextSize = 65;  // names, passwords, descriptions: 64 characters

// How a user's "Pass" reads.
enum class PassRead {
  kRead,     // a text of at most 64 characters: the user is kept
  kMissing,  // no "Pass" value
  kTooLong,  // more than kEntryTextSize bytes (`size` says how many)
  kNotText,  // kEntryTextSize bytes with no terminator among them
  kFailed,   // the registry could not read it (`status`)
};

struct PassResult {
  PassRead read = PassRead::kFailed;
  platform::Status status = platform::kOk;
  uint32_t size = 0;  // the value's size in bytes
};

// Reads the "Pass" of `userKey` into `out` (kEntryTextSize bytes); `out` is
// empty unless it reads.
PassResult ReadPass(platform::RegKey userKey, char* out);

// How a walk of a "Members" list ended.
enum class MembersEnd {
  kWhole,         // at the empty name or the end of the value
  kLongName,      // at a name of kEntryTextSize or more characters
  kUnterminated,  // at a last name that runs off the end of the value
};

struct MembersWalk {
  MembersEnd end = MembersEnd::kWhole;
  std::string_view name;  // the name the walk ended at
};

// visit(name) for each member the caches keep, in order, up to where the
// walk ends; the names given are terminated within `data`.
template <typename Visit>
MembersWalk WalkCacheMembers(const char* data, size_t size, Visit visit) {
  MembersWalk walk;
  realm_members::Walk(data, size, [&](std::string_view name, bool terminated) {
    if (name.size() >= static_cast<size_t>(kEntryTextSize)) {
      walk = {MembersEnd::kLongName, name};
      return false;
    }
    if (!terminated) {
      walk = {MembersEnd::kUnterminated, name};
      return false;
    }
    visit(name);
    return true;
  });
  return walk;
}

}  // namespace realm_cache
