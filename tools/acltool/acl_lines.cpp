// ACL lines checked by the editor's reader for the tools.
#include "tools/acltool/acl_lines.h"

#include <cstring>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "aclcore/acl_text.h"
#include "include/acl.h"
#include "include/nocase.h"
#include "platform/errors.h"

namespace acltool {
namespace {

struct Collect {
  std::vector<std::string>* lines;
  std::vector<LineProblem>* problems;
  std::string source;      // "line" for given lines, the file's path for a file
  bool numbered = false;   // given lines: "line N"; a file: "FILE:N"
  int added = 0;

  std::string Where(int lineNumber) const {
    if (lineNumber == 0) return source;
    if (numbered) return source + ":" + std::to_string(lineNumber);
    return source + " " + std::to_string(lineNumber);
  }
  static void AddLine(void* context, const char* line, bool atTop, long) {
    auto* c = static_cast<Collect*>(context);
    c->lines->insert(atTop ? c->lines->begin() : c->lines->end(), line);
  }
  static bool HasLineStarting(void* context, const char* prefix) {
    for (const std::string& line : *static_cast<Collect*>(context)->lines) {
      if (StartsWithNoCase(line.c_str(), prefix)) return true;
    }
    return false;
  }
  static void Warn(void* context, int lineNumber, const char* text) {
    auto* c = static_cast<Collect*>(context);
    c->problems->push_back({c->Where(lineNumber), text});
  }
  AclListSink Sink() { return AclListSink{this, AddLine, HasLineStarting, Warn}; }
};

bool Header(const std::string& line, std::string* header, std::string* value) {
  size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  *header = line.substr(0, colon);
  *value = line.substr(colon + 1);
  return true;
}

}  // namespace

bool CheckLines(const std::vector<std::string>& given, const std::string& source,
                std::vector<std::string>* display, std::vector<LineProblem>* problems) {
  size_t before = problems->size();
  display->clear();
  Collect collect{display, problems, source};
  AclListSink sink = collect.Sink();
  AclEntryTable table;
  if (!CreateEntryTable(&table, kAclTableInitialSlots)) {
    problems->push_back({source, platform::ErrorText(platform::kNotEnoughMemory)});
    return false;
  }
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& line = given[i];
    std::string where = collect.Where(static_cast<int>(i) + 1);
    if (line.find_first_of("\r\n") != std::string::npos) {
      problems->push_back({where, "a line end inside the line"});
      continue;
    }
    // A longer line would be read as two pieces, each judged on its own.
    if (line.size() > static_cast<size_t>(kStrictPieceChars)) {
      problems->push_back({where, "longer than " + std::to_string(kStrictPieceChars) + " characters"});
      continue;
    }
    // Written with its line end, the display line must still be one piece.
    AclStrictLine parsed;
    ParseStrictLine(line.c_str(), &parsed);
    if (strlen(parsed.text) + 1 > static_cast<size_t>(kStrictPieceChars) &&
        parsed.kind != kAclLineRejected) {
      problems->push_back({where, "longer than " + std::to_string(kStrictPieceChars - 1) +
                                      " characters in display form"});
      continue;
    }
    size_t warned = problems->size();
    const char* piece = line.c_str();
    int added = ReadAclLinesIntoSink(&piece, 1, &sink, &table);
    // The reader numbers its one line 1; name it as given.
    for (size_t p = warned; p < problems->size(); ++p) (*problems)[p].where = where;
    if (added == 0 && problems->size() == warned) {
      problems->push_back({where, "nothing but blanks or a comment"});
    }
  }
  FreeEntryTable(&table);
  return problems->size() == before;
}

bool CheckLineFile(const std::string& path, std::vector<std::string>* display,
                   std::vector<LineProblem>* problems, std::string* error) {
  size_t before = problems->size();
  display->clear();
  Collect collect{display, problems, path, true};
  AclListSink sink = collect.Sink();
  AclEntryTable table;
  if (!CreateEntryTable(&table, kAclTableInitialSlots)) {
    *error = platform::ErrorText(platform::kNotEnoughMemory);
    return false;
  }
  uint32_t code = 0;
  ReadAclIntoSink(path.c_str(), &sink, &table, &code);
  FreeEntryTable(&table);
  if (code != 0) {
    // The reader has said why the file could not be opened; say it once.
    problems->resize(before);
    *error = platform::ErrorText(code == kAclFileMissing ? platform::kFileNotFound : code);
    return false;
  }
  // A warning about the file itself (a read that failed part way).
  for (size_t p = before; p < problems->size(); ++p) {
    if ((*problems)[p].where == path) {
      *error = (*problems)[p].text;
      problems->resize(before);
      return false;
    }
  }
  return problems->size() == before;
}

bool IsSingleLine(const std::string& line) {
  std::string header, value;
  if (!Header(line, &header, &value)) return false;
  return EqualNoCase(header, kAclRedirectTo) ||
         EqualNoCase(header, kAclSecurityFile);
}

bool IsEntryOf(const std::string& line, bool group, const std::string& name) {
  AclStrictLine parsed;
  ParseStrictLine(line.c_str(), &parsed);
  if (parsed.kind != kAclLineEntry) return false;
  const char* header = parsed.entry.header;
  bool isGroup = EqualNoCase(header, kAclAllowGroup) || EqualNoCase(header, kAclRejectGroup);
  bool isUser = EqualNoCase(header, kAclAllowUser) || EqualNoCase(header, kAclRejectUser);
  return (group ? isGroup : isUser) && EqualNoCase(parsed.entry.user, name.c_str());
}

std::vector<std::string> ReadBackOrder(const std::vector<std::string>& written) {
  std::vector<std::string> read;
  for (const std::string& line : written) read.insert(IsSingleLine(line) ? read.begin() : read.end(), line);
  return read;
}

bool SameAclLine(const std::string& a, const std::string& b) {
  std::string headerA, valueA, headerB, valueB;
  if (!Header(a, &headerA, &valueA) || !Header(b, &headerB, &valueB)) return a == b;
  if (!EqualNoCase(headerA, headerB)) return false;
  if (IsSingleLine(a)) return valueA == valueB;
  return EqualNoCase(valueA, valueB);
}

}  // namespace acltool
