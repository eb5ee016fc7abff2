// Both ACL readers over one file, line by line, for the configuration test.
#include "aclcore/reader_compare.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/acl_text.h"
#include "aclcore/known_names.h"
#include "platform/files.h"

using aclcore::IsBlank;

namespace {

constexpr size_t kTextSize = 2 * kAclLineSize + 128;

const char* LenientHeader(const AclEntry& e) {
  if (e.group) return e.allow ? kAclAllowGroup : kAclRejectGroup;
  return e.allow ? kAclAllowUser : kAclRejectUser;
}

// The header of a strict entry in the lenient reader's spelling, or null.
const char* StrictHeader(const AclEditEntry& e) {
  for (const char* keyword : {kAclAllowUser, kAclAllowGroup, kAclRejectUser, kAclRejectGroup}) {
    if (EqualNoCase(e.header, keyword)) return keyword;
  }
  return nullptr;
}

void DescribeLenient(const AclEntry& e, char* out, size_t size) {
  snprintf(out, size, "%s: %s, %s, %s, %s", LenientHeader(e), e.method, e.name, e.host, e.realm);
}

// A display line with its tab as a blank, for a message of one line.
void Untab(char* text) {
  for (char* p = text; *p; ++p) {
    if (*p == '\t') *p = ' ';
  }
}

// Why the server skips a line the editor takes: the usual hand-editing slips.
const char* WhyIgnored(const char* line) {
  if (IsBlank(line[0])) return "it begins with a blank";
  const char* colon = strchr(line, ':');
  if (!colon) return "it has no colon";
  if (colon > line && IsBlank(colon[-1])) return "a blank stands before the colon";
  const char* value = colon + 1;
  while (IsBlank(*value)) ++value;
  if (*value == '\0') return "nothing follows the colon";
  return "its header or value is malformed (a blank inside a field, a remark before the realm)";
}

bool SameEntry(const AclEntry& l, const AclEditEntry& s) {
  const char* header = StrictHeader(s);
  return header && strcmp(header, LenientHeader(l)) == 0 && strcmp(l.method, s.method) == 0 &&
         strcmp(l.name, s.user) == 0 && strcmp(l.host, s.host) == 0 &&
         strcmp(l.realm, s.realm) == 0;
}

struct Comparison {
  ReaderDifferenceFn report;
  void* context;
  KnownNames* names;
  int reported = 0;
  bool redirectSeen = false;

  void Report(int lineNumber, const char* text) {
    report(context, lineNumber, text);
    ++reported;
  }
  void Line(int lineNumber, char* line);
};

void Comparison::Line(int lineNumber, char* line) {
  AclStrictLine strict;
  ParseStrictLine(line, &strict);
  Untab(strict.text);
  AclEntry entry;
  const char* redirect = nullptr;
  LenientLine lenient = ParseLenientLine(line, &entry, &redirect);

  char server[kAclLineSize + 64] = "the server ignores it";
  if (lenient == LenientLine::kEntry) {
    char shown[kAclLineSize];
    DescribeLenient(entry, shown, sizeof shown);
    snprintf(server, sizeof server, "the server reads \"%s\"", shown);
  } else if (lenient == LenientLine::kRedirect) {
    snprintf(server, sizeof server, "the server redirects to \"%.1000s\"", redirect);
  }

  char text[kTextSize];
  switch (strict.kind) {
    case kAclLineBlank:
      if (lenient == LenientLine::kIgnored) return;
      snprintf(text, sizeof text, "the editor takes it for a remark, but %s", server);
      return Report(lineNumber, text);
    case kAclLineRejected:
      snprintf(text, sizeof text, "the editor rejects it (%s); %s", strict.text, server);
      return Report(lineNumber, text);
    case kAclLineSecurityFile:
      return;  // only the editor uses it
    case kAclLineRedirect:
      if (lenient == LenientLine::kRedirect && strcmp(redirect, strict.value) == 0) {
        if (redirectSeen) {
          Report(lineNumber,
                 "a second Redirect-to: the server uses the last one, the editor the first");
        }
        redirectSeen = true;
        return;
      }
      break;
    case kAclLineEntry:
      if (lenient == LenientLine::kEntry && SameEntry(entry, strict.entry)) {
        std::string unknown = names ? UnknownNameOf(names, entry.group != 0, entry.name, entry.realm) : "";
        if (!unknown.empty()) Report(lineNumber, (unknown + ": the line matches no one").c_str());
        return;
      }
      break;
  }
  if (lenient == LenientLine::kIgnored) {
    snprintf(text, sizeof text, "the server ignores it (%s); the editor reads \"%s\"",
             WhyIgnored(line), strict.text);
  } else {
    snprintf(text, sizeof text, "%s; the editor reads \"%s\"", server, strict.text);
  }
  if (strict.kind == kAclLineRedirect) redirectSeen = true;
  Report(lineNumber, text);
}

}  // namespace

int CompareAclReaders(const char* path, ReaderDifferenceFn report, void* context, uint32_t* error,
                      KnownNames* names) {
  *error = 0;
  // The server reads none of a file past its bound: there are no lines to
  // compare, only the file to name.
  if (AclFileTooLarge(path)) {
    *error = platform::kFileTooLarge;
    return -1;
  }
  platform::TextFile* stream = platform::OpenText(path, "r");
  if (!stream) {
    *error = platform::LastError();
    return -1;
  }
  platform::SetReadLimit(stream, kMaxAclFileBytes);
  Comparison comparison{report, context, names};
  // A line is judged whole when the editor reads it in one piece; a longer
  // one is split differently by the two readers and is reported as such.
  char line[kLenientPieceChars + 1];
  int lineNumber = 0;
  size_t pending = 0;  // characters of the line read so far
  auto finish = [&](bool ended) {
    if (pending + (ended ? 1 : 0) > static_cast<size_t>(kStrictPieceChars)) {
      char text[200];
      snprintf(text, sizeof text,
               "the line is %zu characters long: the editor reads it in pieces of %d, the "
               "server in pieces of %d, so they see different lines",
               pending, kStrictPieceChars, kLenientPieceChars);
      comparison.Report(lineNumber, text);
    } else {
      comparison.Line(lineNumber, line);  // one piece: all of it is in `line`
    }
    pending = 0;
  };
  bool inLine = false;
  while (platform::ReadLine(stream, line, sizeof line)) {
    size_t length = strlen(line);
    bool ended = length > 0 && line[length - 1] == '\n';
    if (ended) line[--length] = '\0';
    if (!inLine) ++lineNumber;
    inLine = true;
    pending += length;
    // A piece short of full without a line end is the file's last line.
    if (ended || length < static_cast<size_t>(kLenientPieceChars)) {
      finish(ended);
      inLine = false;
    }
  }
  if (inLine) finish(false);
  if (!platform::CloseText(stream)) {
    *error = platform::LastError();
    if (*error == 0) *error = platform::kAccessDenied;
    return -1;
  }
  return comparison.reported;
}
