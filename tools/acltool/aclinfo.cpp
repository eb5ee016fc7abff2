// aclinfo: shows the access control that Vantoria's ACL files put on
// published files and directories, and checks ACL files as the Access
// Control Editor reads them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aclcore/acl_file.h"
#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "aclcore/acl_text.h"
#include "aclcore/placement.h"
#include "aclcore/reader_compare.h"
#include "include/acl_kind.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tools/cli/cli.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRejected = 1;
constexpr int kExitError = 2;

const char kUsage[] =
    "Usage: aclinfo OBJECT...\n"
    "   or: aclinfo --check FILE...\n"
    "Show the access control of files and directories that Vantoria publishes.\n"
    "\n"
    "For each OBJECT, a Windows path such as C:\\www\\index.htm or a native path\n"
    "below a drive of the installation, print the kinds of ACL it carries and\n"
    "each ACL file in the form the Access Control Editor shows it. For a\n"
    "directory also print whether its listing may be sent (browsing).\n"
    "\n"
    "  --check FILE...  check ACL files the way the Access Control Editor reads\n"
    "                   them and print each warning as FILE:LINE: TEXT, then\n"
    "                   each line the server reads otherwise than the editor\n"
    "                   (or ignores) as FILE:LINE: note: TEXT\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "A relative OBJECT or FILE is taken from the working directory; \"--\" ends\n"
    "the options.\n"
    "\n"
    "Exit status: 0 success; 1 a checked file has lines the editor rejects or\n"
    "the two readers see differently;\n"
    "2 an error (bad usage, an object or file that cannot be read).\n";

const cli::Program kProgram = {"aclinfo", kUsage, kExitError};

using platform::ErrorText;

void Fail(const std::string& subject, const std::string& text) {
  fprintf(stderr, "aclinfo: %s: %s\n", subject.c_str(), text.c_str());
}

// A list that prints: lines to standard output, warnings to standard error
// (or to standard output when checking, where they are the result).
struct PrintingList {
  std::string file;
  bool warningsAreResult = false;
  std::vector<std::string> lines;  // in list order
  int rejected = 0;                // warnings about lines
  std::vector<int> warnedLines;
  bool unreadable = false;         // a warning about the file itself

  static void AddLine(void* context, const char* line, bool atTop, long) {
    auto* list = static_cast<PrintingList*>(context);
    list->lines.insert(atTop ? list->lines.begin() : list->lines.end(), line);
  }
  static bool HasLineStarting(void* context, const char* prefix) {
    auto* list = static_cast<PrintingList*>(context);
    for (const std::string& line : list->lines) {
      if (StartsWithNoCase(line.c_str(), prefix)) return true;
    }
    return false;
  }
  static void Warn(void* context, int lineNumber, const char* text) {
    auto* list = static_cast<PrintingList*>(context);
    if (lineNumber == 0) {
      list->unreadable = true;
      Fail(list->file, text);
      return;
    }
    ++list->rejected;
    list->warnedLines.push_back(lineNumber);
    FILE* out = list->warningsAreResult ? stdout : stderr;
    fprintf(out, "%s%s:%d: %s\n", list->warningsAreResult ? "" : "aclinfo: warning: ",
            list->file.c_str(), lineNumber, text);
  }
  AclListSink Sink() { return AclListSink{this, AddLine, HasLineStarting, Warn}; }
};

// The object in drive form ("C:\www"), from a drive path or a native path.
bool ToDrivePath(const std::string& given, std::string* drivePath) {
  if (!cli::TypedPath(kProgram, given.c_str(), drivePath)) return false;
  if (!platform::IsDrivePath(drivePath->c_str())) {
    Fail(given, "not below a drive of this installation (VANTORIA_PREFIX)");
    return false;
  }
  return true;
}

// Prints one ACL file in display form; false when it could not be read.
bool PrintAclFile(AclKind kind, const char* aclPath) {
  printf("# file: %s (%s)\n", aclPath, AclKindDisplayName(kind));
  PrintingList list;
  list.file = aclPath;
  AclListSink sink = list.Sink();
  uint32_t error = 0;
  ReadAclIntoSink(aclPath, &sink, nullptr, &error);
  if (error == kAclFileMissing) {
    Fail(aclPath, ErrorText(platform::kFileNotFound));
    return false;
  }
  for (const std::string& line : list.lines) printf("%s\n", line.c_str());
  return error == 0;
}

int ShowObject(const std::string& given) {
  static bool printedOne = false;
  std::string object;
  if (!ToDrivePath(given, &object)) return kExitError;
  uint32_t attributes = platform::GetFileAttributes(object.c_str());
  if (attributes == platform::kInvalidAttributes) {
    Fail(object, ErrorText(platform::LastError()));
    return kExitError;
  }
  if (IsAclArtifactPath(object.c_str())) {
    Fail(object, "is an access control file or directory itself");
    return kExitError;
  }
  bool directory = (attributes & platform::kAttrDirectory) != 0;

  bool present[kAclKindCount] = {};
  if (directory) {
    platform::Status status = DirectoryAclKindsPresent(object.c_str(), present);
    if (status != 0) {
      Fail(object, ErrorText(status));
      return kExitError;
    }
  } else {
    char aclPath[kAclPathSize];
    if (!AclFilePath(kAclFile, object.c_str(), aclPath)) {
      char text[kAclPathSize + 64];
      snprintf(text, sizeof text, kMsgCannotBuildAclName, object.c_str());
      Fail(object, text);
      return kExitError;
    }
    present[kAclFile] = platform::FileExists(aclPath);
    platform::Status status = present[kAclFile] ? 0 : platform::LastError();
    // Only absence means no ACL; a folder that cannot be searched may hide one.
    if (status != 0 && status != platform::kFileNotFound && status != platform::kPathNotFound) {
      Fail(aclPath, ErrorText(status));
      return kExitError;
    }
  }

  if (printedOne) printf("\n");
  printedOne = true;
  printf("# object: %s (%s)\n", object.c_str(), directory ? "directory" : "file");
  if (directory) {
    char mark[kAclPathSize];
    bool noBrowse = NoBrowseMarkPath(object.c_str(), mark) && platform::FileExists(mark);
    printf("# browsing: %s\n", noBrowse ? "disabled (NOBROWSE)" : "enabled");
  }
  std::string kinds;
  for (int kind = 0; kind < kAclKindCount; ++kind) {
    if (!present[kind]) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += AclKindDisplayName(kind);
  }
  printf("# kinds: %s\n", kinds.empty() ? "none" : kinds.c_str());

  int status = kExitOk;
  for (int kind = 0; kind < kAclKindCount; ++kind) {
    if (!present[kind]) continue;
    char aclPath[kAclPathSize];
    AclFilePath(static_cast<AclKind>(kind), object.c_str(), aclPath);
    if (!PrintAclFile(static_cast<AclKind>(kind), aclPath)) status = kExitError;
  }
  return status;
}

int CheckFile(const std::string& file) {
  PrintingList list;
  list.file = file;
  list.warningsAreResult = true;
  AclListSink sink = list.Sink();
  AclEntryTable table;
  if (!CreateEntryTable(&table, kAclTableInitialSlots)) {
    Fail(file, ErrorText(platform::kNotEnoughMemory));
    return kExitError;
  }
  uint32_t error = 0;
  std::string path;
  if (!cli::TypedPath(kProgram, file.c_str(), &path)) {
    FreeEntryTable(&table);
    return kExitError;
  }
  ReadAclIntoSink(path.c_str(), &sink, &table, &error);
  FreeEntryTable(&table);
  if (error == kAclFileMissing) {
    Fail(file, ErrorText(platform::kFileNotFound));
    return kExitError;
  }
  if (error == platform::kFileTooLarge) Fail(file, kAclTooLargeFinding);
  if (error != 0 || list.unreadable) return kExitError;
  // Lines the editor takes but the server reads otherwise (or not at all)
  // are what a hand edit most often gets wrong without a word from either.
  // A line warned about above is not repeated.
  struct Notes {
    const PrintingList* list;
    int count = 0;
  } notes{&list};
  auto differs = [](void* context, int lineNumber, const char* text) {
    auto* n = static_cast<Notes*>(context);
    const std::vector<int>& warned = n->list->warnedLines;
    if (std::find(warned.begin(), warned.end(), lineNumber) != warned.end()) return;
    printf("%s:%d: note: %s\n", n->list->file.c_str(), lineNumber, text);
    ++n->count;
  };
  if (CompareAclReaders(path.c_str(), differs, &notes, &error) < 0) {
    Fail(file, ErrorText(error));
    return kExitError;
  }
  return list.rejected > 0 || notes.count > 0 ? kExitRejected : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  int status = kExitOk;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  bool check = false;
  std::vector<std::string> operands;
  for (cli::Args args(argc, argv); args.Next();) {
    if (args.Is("--check")) {
      check = true;
    } else if (args.IsOption()) {
      return cli::UnknownOption(kProgram, args.arg());
    } else {
      operands.push_back(args.arg());
    }
  }
  if (operands.empty()) {
    return cli::UsageError(kProgram, check ? "--check needs a file" : "no object given");
  }
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  for (size_t i = 0; i < operands.size(); ++i) {
    int one = check ? CheckFile(operands[i]) : ShowObject(operands[i]);
    if (one > status) status = one;
  }
  return status;
}
