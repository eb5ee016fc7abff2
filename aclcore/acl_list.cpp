// The editor's strict reader: each line checked and normalised into its display form.
#include "aclcore/acl_list.h"

#include <cstdio>
#include <cstring>

#include "aclcore/acl_file.h"
#include "aclcore/acl_table.h"
#include "aclcore/acl_text.h"
#include "aclcore/entry_index.h"
#include "include/bounded.h"
#include "platform/files.h"

using aclcore::CopyCut;
using aclcore::EqualsKeyword;

namespace {

bool IsEntryHeader(const char* header, size_t length) {
  return EqualsKeyword(header, length, kAclAllowUser) ||
         EqualsKeyword(header, length, kAclRejectUser) ||
         EqualsKeyword(header, length, kAclAllowGroup) ||
         EqualsKeyword(header, length, kAclRejectGroup);
}

bool IsValidMethod(const char* method) {
  return EqualNoCase(method, "GET") || EqualNoCase(method, "POST") ||
         EqualNoCase(method, "HEAD") || strcmp(method, "*") == 0;
}

void Reject(AclStrictLine* out, const char* format, const char* argument = "") {
  out->kind = kAclLineRejected;
  snprintf(out->text, sizeof out->text, format, argument);
}

// Copies one field of the split value into its slot field. An empty user
// or host becomes "*" (`emptyIsStar`); an empty realm stays empty. A field
// wider than the slot is refused with the warning in `out`.
bool TakeSlotField(AclStrictLine* out, char* field, size_t size, const char* start,
                   size_t length, bool emptyIsStar, const char* name) {
  if (length == 0 && emptyIsStar) {
    CopyBounded(field, "*", size);
    return true;
  }
  if (length <= size - 1) {
    CopyCut(field, size, start, length);
    return true;
  }
  char shown[kStrictPieceChars + 1];  // a field is never longer than its piece
  CopyCut(shown, sizeof shown, start, length);
  out->kind = kAclLineRejected;
  snprintf(out->text, sizeof out->text, kMsgTooLong, name, shown, static_cast<int>(size - 1));
  return false;
}

}  // namespace

void ParseStrictLine(const char* piece, AclStrictLine* out) {
  out->kind = kAclLineBlank;
  out->entry = AclEditEntry{};
  out->value[0] = '\0';
  out->text[0] = '\0';

  // White space goes everywhere, also inside values. Room is left for the
  // realm appended below.
  static constexpr char kRealmSuffix[] = ",Default";
  char line[kStrictPieceChars + sizeof kRealmSuffix];
  size_t length = 0;
  int commas = 0;
  for (const char* p = piece; *p && length < kStrictPieceChars; ++p) {
    if (aclcore::IsWhite(*p)) continue;
    if (*p == ',') ++commas;
    line[length++] = *p;
  }
  line[length] = '\0';

  // Comments: everything from the first "!", then from the first ";".
  bool cut = false;
  for (char mark : {'!', ';'}) {
    if (char* at = strchr(line, mark)) {
      *at = '\0';
      cut = true;
    }
  }
  length = strlen(line);
  if (length == 0) return;

  char* colon = strchr(line, ':');
  if (!colon) return Reject(out, kMsgNoColon);
  *colon = '\0';
  const char* header = line;
  size_t headerLength = static_cast<size_t>(colon - line);
  char* value = colon + 1;

  bool redirect = EqualsKeyword(header, headerLength, kAclRedirectTo);
  if (redirect || EqualsKeyword(header, headerLength, kAclSecurityFile)) {
    out->kind = redirect ? kAclLineRedirect : kAclLineSecurityFile;
    CopyBounded(out->entry.header, header, sizeof out->entry.header);
    CopyBounded(out->value, value, sizeof out->value);
    snprintf(out->text, sizeof out->text, "%s:\t%s", header, value);
    return;
  }
  if (!IsEntryHeader(header, headerLength)) return Reject(out, kMsgBadHeader, header);

  // Exactly two commas: the realm is missing. Only when nothing was cut, as
  // a comment removes the realm this would have added.
  if (commas == 2 && !cut) strcat(value, kRealmSuffix);

  char* first = strchr(value, ',');
  char* second = first ? strchr(first + 1, ',') : nullptr;
  char* third = second ? strchr(second + 1, ',') : nullptr;
  if (!third) return Reject(out, kMsgNoComma);
  const char* realm = third + 1;
  const char* realmEnd = strchr(realm, ',');
  size_t realmLength = realmEnd ? static_cast<size_t>(realmEnd - realm) : strlen(realm);

  AclEditEntry& entry = out->entry;
  CopyBounded(entry.header, header, sizeof entry.header);
  *first = '\0';
  if (!IsValidMethod(*value ? value : "*")) return Reject(out, kMsgBadMethod, value);
  CopyBounded(entry.method, *value ? value : "*", sizeof entry.method);

  bool group = strstr(header, "group") != nullptr;
  const char* user = first + 1;
  size_t userLength = static_cast<size_t>(second - user);
  // An empty field has become "*" by now, and "*" names no group.
  bool star = userLength == 0 || (userLength == 1 && *user == '*');
  if (star && group) return Reject(out, kMsgStarGroup);

  const char* host = second + 1;
  size_t hostLength = static_cast<size_t>(third - host);
  if (!TakeSlotField(out, entry.user, sizeof entry.user, user, userLength, true,
                     group ? "group" : "user") ||
      !TakeSlotField(out, entry.host, sizeof entry.host, host, hostLength, true, "host") ||
      !TakeSlotField(out, entry.realm, sizeof entry.realm, realm, realmLength, false, "realm")) {
    out->entry = AclEditEntry{};
    return;
  }
  out->kind = kAclLineEntry;
  FormatEntryLine(out->text, sizeof out->text, entry.header, entry.method, entry.user,
                  entry.host, entry.realm);
}

namespace {

void Warn(const AclListSink* sink, int lineNumber, const char* format, const char* argument) {
  char text[kAclLineSize + kAclPathSize];
  snprintf(text, sizeof text, format, argument);
  sink->warn(sink->context, lineNumber, text);
}

// True when the entry is in a used slot already (and warns about it).
bool IsDuplicate(const AclListSink* sink, int lineNumber, const AclEntryTable* table,
                 const EntryIndex& index, const AclEditEntry& e) {
  if (index.Find(table, e) < 0) return false;
  char text[kAclLineSize + 64];
  snprintf(text, sizeof text, kMsgDuplicate, e.header, e.method, e.user, e.host, e.realm);
  sink->warn(sink->context, lineNumber, text);
  return true;
}

// The first free slot at or after `from` (slots before it are all used:
// the reader only fills them), or -1.
int FreeSlotFrom(const AclEntryTable* table, int from) {
  for (int i = from; i < table->count; ++i) {
    if (table->slots[i].host[0] == '\0') return i;
  }
  return -1;
}

// The strict reader's state over one read: the table's index and where its
// free slots begin.
struct Reading {
  const AclListSink* sink;
  AclEntryTable* table;
  EntryIndex index;
  int freeFrom = 0;
  AclStrictLine parsed;
  int added = 0;

  Reading(const AclListSink* s, AclEntryTable* t) : sink(s), table(t) {
    if (!table) return;
    index.Build(table);
    freeFrom = FirstFreeSlot(table);
    if (freeFrom < 0) freeFrom = table->count;
  }
};

// One piece of the strict reader: judged, then checked against what the
// list holds already. False when the table could not grow (reading stops).
bool TakePiece(const char* piece, int thisLine, Reading* r) {
  const AclListSink* sink = r->sink;
  AclEntryTable* table = r->table;
  AclStrictLine& parsed = r->parsed;
  ParseStrictLine(piece, &parsed);
  switch (parsed.kind) {
    case kAclLineBlank:
      break;
    case kAclLineRejected:
      sink->warn(sink->context, thisLine, parsed.text);
      break;
    case kAclLineRedirect:
    case kAclLineSecurityFile: {
      bool redirect = parsed.kind == kAclLineRedirect;
      if (sink->hasLineStarting(sink->context, parsed.entry.header)) {
        Warn(sink, thisLine, redirect ? kMsgSecondRedirect : kMsgSecondSecurityFile, parsed.value);
        break;
      }
      sink->addLine(sink->context, parsed.text, true, redirect ? -1 : 0);
      ++r->added;
      break;
    }
    case kAclLineEntry: {
      if (!table) {
        sink->addLine(sink->context, parsed.text, false, 0);
        ++r->added;
        break;
      }
      if (IsDuplicate(sink, thisLine, table, r->index, parsed.entry)) break;
      int slot = FreeSlotFrom(table, r->freeFrom);
      if (slot < 0) {
        if (!GrowEntryTable(table)) {
          sink->warn(sink->context, thisLine, kMsgNoMemory);
          return false;
        }
        slot = FreeSlotFrom(table, r->freeFrom);
      }
      table->slots[slot] = parsed.entry;
      r->freeFrom = slot + 1;
      r->index.Add(table, slot);
      sink->addLine(sink->context, parsed.text, false, slot);
      ++r->added;
      break;
    }
  }
  return true;
}

}  // namespace

int ReadAclIntoSink(const char* path, const AclListSink* sink, AclEntryTable* table,
                    uint32_t* error) {
  *error = 0;
  platform::TextFile* stream = platform::OpenText(path, "r");
  if (!stream) {
    platform::Status code = platform::LastError();
    if (code == platform::kFileNotFound || code == platform::kPathNotFound) {
      *error = kAclFileMissing;
      return 0;
    }
    Warn(sink, 0, code == platform::kAccessDenied ? kMsgProtected : kMsgCannotRead, path);
    *error = code != 0 ? code : platform::kInvalidParameter;
    return 0;
  }

  // A file past the bound is said to be so at once, not after a warning for
  // each of the thousands of lines before it.
  if (AclFileTooLarge(path)) {
    platform::AbandonText(stream);
    Warn(sink, 0, kMsgTooLarge, path);
    *error = platform::kFileTooLarge;
    return 0;
  }
  platform::SetReadLimit(stream, kMaxAclFileBytes);
  Reading reading(sink, table);
  int lineNumber = 1;
  char piece[kStrictPieceChars + 1];
  while (platform::ReadLine(stream, piece, sizeof piece)) {
    int thisLine = lineNumber;
    size_t length = strlen(piece);
    if (length > 0 && piece[length - 1] == '\n') ++lineNumber;

    if (!TakePiece(piece, thisLine, &reading)) {
      platform::AbandonText(stream);
      return reading.added;
    }
  }
  // A read that failed (or stopped at the bound) is not the end of the file.
  if (!platform::CloseText(stream)) {
    platform::Status code = platform::LastError();
    Warn(sink, 0, code == platform::kFileTooLarge ? kMsgTooLarge : kMsgCannotRead, path);
    *error = code != 0 ? code : platform::kAccessDenied;
  }
  return reading.added;
}

int ReadAclLinesIntoSink(const char* const* lines, int count, const AclListSink* sink,
                         AclEntryTable* table) {
  Reading reading(sink, table);
  for (int i = 0; i < count; ++i) {
    if (!TakePiece(lines[i], i + 1, &reading)) break;
  }
  return reading.added;
}
