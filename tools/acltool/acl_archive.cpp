#include "tools/acltool/acl_archive.h"

#include <algorithm>
#include <cstring>

#include "include/acl_kind.h"

namespace acltool {
namespace {

const char* const kKindWords[kAclKindCount] = {"global", "virtual-path", "browse", "file"};
constexpr char kRecordWord[] = "acl ";

bool Fail(const std::string& name, int line, const std::string& text, std::string* error) {
  *error = name + ":" + std::to_string(line) + ": " + text;
  return false;
}

// The path with its backslashes below every other character, so that
// C:\www\a sorts before C:\www-old.
std::string TreeKey(const std::string& path) {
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
    text += kRecordWord;
    text += KindWord(acl.kind);
    text += " " + acl.object + "\n";
    for (const std::string& line : acl.lines) text += "\t" + line + "\n";
  }
  return text;
}

bool ParseArchive(const std::string& text, const std::string& name, std::vector<SavedAcl>* acls,
                  std::string* error) {
  acls->clear();
  bool versionSeen = false;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) return Fail(name, number, "a NUL character", error);
    if (line.empty() || line[0] == '#') continue;
    if (!versionSeen) {
      std::string magic = std::string(kArchiveMagic) + " ";
      if (line.compare(0, magic.size(), magic) != 0)
        return Fail(name, number, "not a saved ACL file (no \"" + magic + "N\" line)", error);
      std::string version = line.substr(magic.size());
      if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos)
        return Fail(name, number, "bad version \"" + version + "\"", error);
      if (version.size() > 4 || std::stoi(version) != kArchiveVersion)
        return Fail(name, number,
                    "format version " + version + " (this aclset reads version " +
                        std::to_string(kArchiveVersion) + ")",
                    error);
      versionSeen = true;
      continue;
    }
    if (line[0] == '\t') {
      if (acls->empty()) return Fail(name, number, "an ACL line before any \"acl\" line", error);
      acls->back().lines.push_back(line.substr(1));
      continue;
    }
    if (line.compare(0, strlen(kRecordWord), kRecordWord) != 0)
      return Fail(name, number, "neither an \"acl\" line nor an ACL line (which starts with a tab)", error);
    std::string rest = line.substr(strlen(kRecordWord));
    size_t blank = rest.find(' ');
    SavedAcl acl;
    acl.kind = KindOfWord(rest.substr(0, blank));
    if (acl.kind < 0 || blank == std::string::npos || blank + 1 >= rest.size())
      return Fail(name, number, "expected \"acl global|virtual-path|browse|file PATH\"", error);
    acl.object = rest.substr(blank + 1);
    acl.lineNumber = number;
    acls->push_back(std::move(acl));
  }
  if (!versionSeen) return Fail(name, number, "not a saved ACL file (empty)", error);
  return true;
}

void SortArchive(std::vector<SavedAcl>* acls) {
  std::stable_sort(acls->begin(), acls->end(), [](const SavedAcl& a, const SavedAcl& b) {
    std::string ka = TreeKey(a.object), kb = TreeKey(b.object);
    if (ka != kb) return ka < kb;
    return a.kind < b.kind;
  });
}

}  // namespace acltool
