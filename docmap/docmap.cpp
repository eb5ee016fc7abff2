// docmap: writes every virtual server's document directory and the file-type
// associations of the system to a text file, for a link-checking tool.
//
//   docmap FileName
//
// Output lines (CR LF):  Directory=<directory as stored>
//                        <.ext>=<program or class>
#include <cstdio>
#include <cstring>

#include "include/bounded.h"
#include "platform/errors.h"
#include "platform/locked_file.h"
#include "platform/registry.h"
#include "tools/cli/cli.h"

namespace {

using platform::RegKey;

constexpr const char kServerMapKey[] =
    "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\VirtualServerMap";
constexpr uint32_t kTextRoom = 260;  // every name and value: 259 characters
constexpr size_t kMaxFileName = 259;

const char kUsage[] =
    "Usage: docmap [--] FILE\n"
    "Write every virtual server's document directory (\"Directory=...\") and\n"
    "the file-type associations of HKEY_CLASSES_ROOT (\".ext=program\") to FILE,\n"
    "one entry per CR LF line, for a link-checking tool. FILE is emptied when it\n"
    "exists; a relative FILE is taken from the working directory. A FILE whose\n"
    "name begins with \"-\" is given after \"--\".\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 success; 1 bad usage; 2 no installation at the prefix;\n"
    "255 the file could not be opened or written.\n";

const cli::Program kProgram = {"docmap", kUsage, 1};

// Where the lines go; with no file (it could not be opened) the registry is
// still walked and nothing is written.
struct Output {
  platform::LockedFile* file = nullptr;
};

void WriteLine(Output* out, const char* left, const char* right) {
  if (!out->file) return;
  // The file's own failure flag carries a failed write to the exit status.
  platform::WriteLockedFile(out->file, left, strlen(left));
  platform::WriteLockedFile(out->file, "=", 1);
  platform::WriteLockedFile(out->file, right, strlen(right));
  platform::WriteLockedFile(out->file, "\n", 1);
}

// Reads the default or named value of `key` as text of at most 259
// characters; false when it is absent or larger.
bool ReadText(RegKey key, const char* name, char (&text)[kTextRoom]) {
  uint32_t size = kTextRoom;
  if (platform::RegQueryValue(key, name, nullptr, text, &size) != platform::kOk ||
      size > kTextRoom) {
    text[0] = '\0';
    return false;
  }
  text[size < kTextRoom ? size : kTextRoom - 1] = '\0';
  return true;
}

// One line per virtual server, in enumeration order; the first server that
// cannot be read ends the list.
void WriteServerDirectories(Output* out) {
  RegKey map;
  if (platform::RegOpenKey(platform::kHkeyLocalMachine, kServerMapKey, &map) != platform::kOk) {
    return;
  }
  platform::ScopedRegKey mapCloser(map);
  for (uint32_t index = 0;; ++index) {
    char name[kTextRoom];
    uint32_t nameSize = sizeof name;
    if (platform::RegEnumKey(map, index, name, &nameSize) != platform::kOk) break;
    platform::ScopedRegKey server;
    if (platform::RegOpenKey(map, name, server.out()) != platform::kOk) break;
    char directory[kTextRoom];
    bool read = ReadText(server.get(), "Directory", directory);
    if (!read) break;
    WriteLine(out, "Directory", directory);
  }
}

// Opens `below` under the class key `className` of HKEY_CLASSES_ROOT.
bool OpenClassKey(const char* className, const char* below, RegKey* out) {
  RegKey classKey;
  if (platform::RegOpenKey(platform::kHkeyClassesRoot, className, &classKey) != platform::kOk) {
    return false;
  }
  platform::ScopedRegKey closer(classKey);
  platform::Status status = platform::RegOpenKey(classKey, below, out);
  return status == platform::kOk;
}

// The extension keys, which enumerate before every other key of
// HKEY_CLASSES_ROOT; the first other key ends the list.
void WriteAssociations(Output* out) {
  for (uint32_t index = 0;; ++index) {
    char extension[kTextRoom];
    uint32_t nameSize = sizeof extension;
    if (platform::RegEnumKey(platform::kHkeyClassesRoot, index, extension, &nameSize) !=
        platform::kOk) {
      break;
    }
    if (extension[0] != '.') break;

    char className[kTextRoom] = "";
    platform::ScopedRegKey extensionKey;
    if (platform::RegOpenKey(platform::kHkeyClassesRoot, extension, extensionKey.out()) ==
        platform::kOk) {
      ReadText(extensionKey.get(), nullptr, className);
    }

    char value[kTextRoom] = "";
    // Without a class name there is no class key to look in.
    platform::ScopedRegKey command;
    if (className[0] &&
        (OpenClassKey(className, "shell\\open\\command", command.out()) ||
         OpenClassKey(className, "protocol\\StdFileEditing\\server", command.out()))) {
      bool read = ReadText(command.get(), nullptr, value);
      if (!read) break;
      // The program alone, without its arguments.
      if (char* space = strchr(value, ' ')) *space = '\0';
    } else {
      CopyBounded(value, className, sizeof value);
    }
    if (value[0]) WriteLine(out, extension, value);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int exitStatus;
  if (cli::StandardOptions(kProgram, argc, argv, &exitStatus)) return exitStatus;
  // Only the first operand is used; whatever follows it is ignored.
  const char* fileName = nullptr;
  for (cli::Args args(argc, argv); !fileName && args.Next();) {
    if (args.IsOption()) return cli::UnknownOption(kProgram, args.arg());
    fileName = args.arg();
  }
  if (!fileName) {
    fputs("Docmap FileName", stdout);
    return 1;
  }
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (strlen(fileName) > kMaxFileName) {
    fprintf(stderr, "DOCMAP.EXE: File name too long (at most %zu characters)\n", kMaxFileName);
    return -1;
  }

  // The registry first: one that cannot be read leaves the previous output
  // as it was instead of emptying it.
  platform::ScopedRegKey root;
  platform::Status status = platform::RegOpenKey(platform::kHkeyLocalMachine, nullptr, root.out());
  if (status != platform::kOk) {
    fprintf(stderr, "DOCMAP.EXE: Cannot read the registry: %s\n", platform::ErrorText(status).c_str());
    return -1;
  }
  root.Reset();

  Output out;
  out.file = platform::OpenLockedFile(fileName, true);
  if (!out.file) {
    printf("DOCMAP.EXE: Error opening file [%s]", fileName);
    fflush(stdout);
  }
  WriteServerDirectories(&out);
  WriteAssociations(&out);
  if (!out.file) return -1;
  if (!platform::CloseLockedFile(out.file)) {
    fprintf(stderr, "DOCMAP.EXE: Error writing file [%s]\n", fileName);
    return -1;
  }
  return 0;
}
