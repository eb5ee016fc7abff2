// aclinfo: shows the access control that Vantoria's ACL files put on
// published files and directories, and checks ACL files as the Access
// Control Editor reads them.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "aclcore/acl_text.h"
#include "aclcore/placement.h"
#include "include/acl_kind.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitRejected = 1;
constexpr int kExitError = 2;

const char kUsage[] =
    "Usage: aclinfo OBJECT...\n"
    "       aclinfo --check FILE...\n"
    "Show the access control of files and directories that Vantoria publishes.\n"
    "\n"
    "For each OBJECT, a Windows path such as C:\\www\\index.htm or a native path\n"
    "below a drive of the installation, print the kinds of ACL it carries and\n"
    "each ACL file in the form the Access Control Editor shows it. For a\n"
    "directory also print whether its listing may be sent (browsing).\n"
    "\n"
    "  --check FILE...  check ACL files the way the Access Control Editor reads\n"
    "                   them and print each warning as FILE:LINE: TEXT\n"
    "  --help           show this help and exit\n"
    "\n"
    "Exit status: 0 success; 1 a checked file has lines the editor rejects;\n"
    "2 an error (bad usage, an object or file that cannot be read).\n";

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
  bool unreadable = false;         // a warning about the file itself

  static void AddLine(void* context, const char* line, bool atTop, long) {
    auto* list = static_cast<PrintingList*>(context);
    list->lines.insert(atTop ? list->lines.begin() : list->lines.end(), line);
  }
  static bool HasLineStarting(void* context, const char* prefix) {
    auto* list = static_cast<PrintingList*>(context);
    for (const std::string& line : list->lines) {
      if (aclcore::StartsWithIgnoringCase(line.c_str(), prefix)) return true;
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
    FILE* out = list->warningsAreResult ? stdout : stderr;
    fprintf(out, "%s%s:%d: %s\n", list->warningsAreResult ? "" : "aclinfo: warning: ",
            list->file.c_str(), lineNumber, text);
  }
  AclListSink Sink() { return AclListSink{this, AddLine, HasLineStarting, Warn}; }
};

// The object in drive form ("C:\www"), from a drive path or a native path.
bool ToDrivePath(const std::string& given, std::string* drivePath) {
  std::string path = given;
  if (path.empty()) {
    Fail("''", "empty path");
    return false;
  }
  if (path[0] != '/' && !platform::IsDrivePath(path.c_str())) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) {
      Fail(given, "cannot find the current directory");
      return false;
    }
    path = std::string(cwd) + "/" + path;
  }
  char shown[platform::kMaxPath];
  platform::Status status = platform::NormalizePath(path.c_str(), shown, sizeof shown);
  if (status != 0) {
    Fail(given, ErrorText(status));
    return false;
  }
  if (!platform::IsDrivePath(shown)) {
    Fail(given, "not below a drive of this installation (VANTORIA_PREFIX)");
    return false;
  }
  *drivePath = shown;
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
  ReadAclIntoSink(file.c_str(), &sink, &table, &error);
  FreeEntryTable(&table);
  if (error == kAclFileMissing) {
    Fail(file, ErrorText(platform::kFileNotFound));
    return kExitError;
  }
  if (error != 0 || list.unreadable) return kExitError;
  return list.rejected > 0 ? kExitRejected : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  std::vector<std::string> operands;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options && (arg == "--help" || arg == "-h")) {
      fputs(kUsage, stdout);
      return kExitOk;
    }
    if (options && arg == "--check") {
      check = true;
    } else if (options && arg == "--") {
      options = false;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "aclinfo: unknown option %s\nTry 'aclinfo --help'.\n", arg.c_str());
      return kExitError;
    } else {
      operands.push_back(arg);
    }
  }
  if (operands.empty()) {
    fprintf(stderr, "aclinfo: %s\nTry 'aclinfo --help'.\n",
            check ? "--check needs a file" : "no object given");
    return kExitError;
  }
  int status = kExitOk;
  for (size_t i = 0; i < operands.size(); ++i) {
    int one = check ? CheckFile(operands[i]) : ShowObject(operands[i]);
    if (one > status) status = one;
  }
  return status;
}
