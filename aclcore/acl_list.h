// The editor's reader of ACL files: it normalises each line into a display
// line, validates it and explains every line it rejects.
//
// The logic is split in two layers: ParseStrictLine judges one piece on its
// own; ReadAclIntoSink reads a file through it and applies what depends on
// what was read before (one "Redirect-to" and one "Security-File" line, no
// duplicate entries, the growing entry table), reporting through a sink.
// LoadAclIntoList (aclcore/acl_list_ui.h) binds the sink to a dialog list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "include/acl.h"

// Messages, exactly as the editor shows them.
constexpr char kMsgProtected[] = "The Access Control file (%s) is protected";
constexpr char kMsgCannotRead[] = "The Access Control file (%s) cannot be read";
constexpr char kMsgTooLarge[] = "The Access Control file (%s) is larger than 1 MiB and cannot be read";
constexpr char kMsgNoColon[] = "Malformed ACL entry (no colon found). Ignoring...";
constexpr char kMsgSecondRedirect[] = "One redirection URL already found, %s ignored...";
constexpr char kMsgSecondSecurityFile[] = "One Security File already found, %s ignored...";
constexpr char kMsgBadHeader[] = "Malformed ACL entry; %s is not a valid header. Ignoring...";
constexpr char kMsgNoComma[] = "Malformed ACL entry (no comma found). Ignoring...";
constexpr char kMsgBadMethod[] = "Malformed ACL entry; %s is not a valid method. Ignoring...";
constexpr char kMsgStarGroup[] = "Malformed ACL entry (* is not a valid group name). Ignoring...";
constexpr char kMsgDuplicate[] = "This entry (%s:\t%s,%s,%s,%s) already exists";
constexpr char kMsgNoMemory[] = "Not enough memory to add new Access Control entries";
// A hand-edited field wider than the editor's slot is refused, never cut:
// cutting a user, host or realm silently would make it a different entry.
constexpr char kMsgTooLong[] = "Malformed ACL entry; %s %s is longer than %d characters. Ignoring...";

enum AclLineKind {
  kAclLineBlank,         // nothing left after comments and blanks: skipped silently
  kAclLineRejected,      // `text` is the warning
  kAclLineRedirect,      // `text` is the display line, `value` the URL
  kAclLineSecurityFile,  // `text` is the display line, `value` the path
  kAclLineEntry,         // `entry` holds the five fields, `text` the display line
};

constexpr size_t kAclStrictValueSize = 1024;

struct AclStrictLine {
  AclLineKind kind;
  AclEditEntry entry;
  char value[kAclStrictValueSize];
  char text[kAclLineSize];
};

// Judges one piece (at most kStrictPieceChars characters, line end included
// or not): white space removed everywhere, the part from the first "!" and
// then the first ";" dropped, a missing realm of an entry line written as
// "Default". Needs nothing but the piece.
void ParseStrictLine(const char* piece, AclStrictLine* out);

// Where ReadAclIntoSink puts its results. `hasLineStarting` answers whether
// a line beginning with `prefix` (ignoring case) is in the list already.
struct AclListSink {
  void* context;
  void (*addLine)(void* context, const char* line, bool atTop, long data);
  bool (*hasLineStarting)(void* context, const char* prefix);
  // `lineNumber` is the file line the warning is about; 0 for the file itself.
  void (*warn)(void* context, int lineNumber, const char* text);
};

// Error codes of the failed open: kAclFileMissing when the file (or a folder
// on its way) does not exist, else the platform's code (5 access denied).
constexpr uint32_t kAclFileMissing = 2;

// Reads the file at `path` into `sink`; returns the number of lines added.
// With a table, each accepted entry is stored in its first free slot (the
// table grows by four when full) and its line carries the slot index; the
// "Redirect-to" line carries -1, the others 0. `error` receives 0, or the
// code of the failed open.
int ReadAclIntoSink(const char* path, const AclListSink* sink, AclEntryTable* table,
                    uint32_t* error);

// The same reader over lines already in memory, each one piece (at most
// kStrictPieceChars characters, no line end); warnings name the line by its
// index from 1. Returns the number of lines added.
int ReadAclLinesIntoSink(const char* const* lines, int count, const AclListSink* sink,
                         AclEntryTable* table);
