// The save file of aclset --save and --restore: reading and writing its records.
#include "tools/acltool/acl_save_format.h"

#include <algorithm>
#include <cstring>

#include "include/acl_kind.h"

namespace acltool {
namespace {

// Turns access control records into the text of a save file and back, and sorts them.
// FormatArchive writes the version line, the records in the order given and a closing count.
// ParseArchive goes through the text line by line, keeping track of the version and of whether the
// end line was seen, and stops at the first bad line with a message from Fail. Both use the words
// below, so a changed word or line prefix changes what is written and what can be read.
// FormatArchive does not sort, so a caller that wants a stable order runs SortArchive first.
const char* const kKindWords[kAclKindCount] = {"global", "virtual-path", "browse", "file"};
constexpr char kRecordWord[] = "acl ";
constexpr char kMarkWord[] = "nobrowse ";
constexpr char kEndWord[] = "end ";
constexpr int kFirstVersion = 1;

bool StartsWith(const std::string& line, const char* word) { return line.compare(0, strlen(word), word) == 0; }

// At most nine digits, so the std::stoul on such text in ParseArchive cannot throw: 999999999 fits
// in 32 bits.
bool Digits(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool Fail(const std::string& name, int line, const std::string& text, std::string* error) {
  *error = name + ":" + std::to_string(line) + ": " + text;
  return false;
}

// The path with its backslashes below every other character, so that
// C:\www\a sorts before C:\www-old.
std::string TreeKey(const std::string& path) {
  // A hyphen is 0x2D and a backslash 0x5C, so plain order would put C:\www-old between C:\www and
  // C:\www\a.
  std::string key = path;
  for (char& c : key) {
    if (c == '\\') c = '\x01';
  }
  return key;
}

}  // namespace

const char* KindWord(int kind) { return kind >= 0 && kind < kAclKindCount ? kKindWords[kind] : nullptr; }

int KindOfWord(const std::string& word) {
  for (int kind = 0; kind < kAclKindCount; ++kind) {
    if (word == kKindWords[kind]) return kind;
  }
  return -1;
}

std::string FormatArchive(const std::vector<SavedAcl>& acls) {
  std::string text = "# Vantoria access control, written by aclset --save; put back with aclset --restore.\n";
  text += std::string(kArchiveMagic) + " " + std::to_string(kArchiveVersion) + "\n";
  for (const SavedAcl& acl : acls) {
    // Marks must leave here, because KindWord gives null for kNoBrowseRecord and a null pointer
    // cannot be appended.
    if (acl.kind == kNoBrowseRecord) {
      text += kMarkWord + acl.object + "\n";
      continue;
    }
    text += kRecordWord;
    text += KindWord(acl.kind);
    text += " " + acl.object + "\n";
    for (const std::string& line : acl.lines) text += "\t" + line + "\n";
  }
  // Marks count as well: two ACLs and one mark give "end 3".
  text += kEndWord + std::to_string(acls.size()) + "\n";
  return text;
}

// On failure `acls` keeps the records read before the bad line, so a caller must look at the
// result before using them.
bool ParseArchive(const std::string& text, const std::string& name, std::vector<SavedAcl>* acls,
                  std::string* error, int* versionOut) {
  acls->clear();
  int version = 0;  // none seen yet
  bool ended = false;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // After a last line without a line end this is one past the size, which ends the loop.
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return Fail(name, number, "a NUL character", error);
    // An ACL line starts with its tab, so one whose text begins with # is still taken as data.
    if (line.empty() || line[0] == '#') continue;
    if (version == 0) {
      std::string magic = std::string(kArchiveMagic) + " ";
      if (line.compare(0, magic.size(), magic) != 0)
        return Fail(name, number, "not a saved ACL file (no \"" + magic + "N\" line)", error);
      std::string given = line.substr(magic.size());
      if (given.empty() || given.find_first_not_of("0123456789") != std::string::npos)
        return Fail(name, number, "bad version \"" + given + "\"", error);
      // More than four digits become -1 without std::stoi, which throws on a number too big for
      // int. Version 0 is refused below, so 0 keeps meaning that no version line was seen.
      version = given.size() > 4 ? -1 : std::stoi(given);
      if (version < kFirstVersion || version > kArchiveVersion)
        return Fail(name, number,
                    "format version " + given + " (this aclset reads versions " + std::to_string(kFirstVersion) +
                        " to " + std::to_string(kArchiveVersion) + ")",
                    error);
      continue;
    }
    if (ended) return Fail(name, number, "a line after the \"end\" line", error);
    if (line[0] == '\t') {
      if (acls->empty()) return Fail(name, number, "an ACL line before any \"acl\" line", error);
      if (acls->back().kind == kNoBrowseRecord)
        return Fail(name, number, "an ACL line after a \"nobrowse\" record", error);
      acls->back().lines.push_back(line.substr(1));
      continue;
    }
    // In version 1 an end line is no record and runs into the "neither" error below.
    if (version >= 2 && StartsWith(line, kEndWord)) {
      std::string count = line.substr(strlen(kEndWord));
      if (!Digits(count) || std::stoul(count) != acls->size())
        return Fail(name, number,
                    "the end line counts " + count + " records, the file holds " + std::to_string(acls->size()) +
                        "; nothing restored",
                    error);
      ended = true;
      continue;
    }
    SavedAcl acl;
    acl.lineNumber = number;
    if (version >= 2 && StartsWith(line, kMarkWord)) {
      acl.kind = kNoBrowseRecord;
      acl.object = line.substr(strlen(kMarkWord));
      if (acl.object.empty()) return Fail(name, number, "expected \"nobrowse PATH\"", error);
      acls->push_back(std::move(acl));
      continue;
    }
    if (!StartsWith(line, kRecordWord))
      return Fail(name, number,
                  version >= 2 ? "neither a record (acl, nobrowse, end) nor an ACL line (which starts with a tab)"
                               : "neither an \"acl\" line nor an ACL line (which starts with a tab)",
                  error);
    std::string rest = line.substr(strlen(kRecordWord));
    // Only the first blank splits, so "browse C:\My Files" gives browse and C:\My Files.
    size_t blank = rest.find(' ');
    acl.kind = KindOfWord(rest.substr(0, blank));
    if (acl.kind < 0 || blank == std::string::npos || blank + 1 >= rest.size())
      return Fail(name, number, "expected \"acl global|virtual-path|browse|file PATH\"", error);
    acl.object = rest.substr(blank + 1);
    acls->push_back(std::move(acl));
  }
  if (version == 0) return Fail(name, number, "not a saved ACL file (empty)", error);
  if (version >= 2 && !ended)
    return Fail(name, number, "no \"end\" line: the file is cut short; nothing restored", error);
  if (versionOut) *versionOut = version;
  return true;
}

void SortArchive(std::vector<SavedAcl>* acls) {
  std::stable_sort(acls->begin(), acls->end(), [](const SavedAcl& a, const SavedAcl& b) {
    std::string ka = TreeKey(a.object), kb = TreeKey(b.object);
    if (ka != kb) return ka < kb;
    // kNoBrowseRecord is 4, above the four ACL kinds, which puts a mark last.
    return a.kind < b.kind;
  });
}

}  // namespace acltool
