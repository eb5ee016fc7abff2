// Program groups as freedesktop Desktop Entry files: a group is the folder
// <prefix>/applications/<group>/ with "<group>.directory", an item is
// "<item>.desktop" in it, run in a terminal (the system's programs are
// terminal programs). A desktop shows them once the folder is linked into
// ~/.local/share/applications.
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "setupkit/setupkit.h"

namespace setupkit {

namespace {

// Desktop Entry values are one line; a group or item name becomes a file
// name, so separators and dots at its start are refused.
bool ValidName(const char* name) {
  if (!name || !*name || name[0] == '.' || strlen(name) > 200) return false;
  return strpbrk(name, "/\\\r\n") == nullptr;
}

bool OneLine(const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; }

// A string value as the Desktop Entry Specification writes it: a backslash
// as "\\", a tab as "\t" (lines are refused before).
std::string EntryValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// One argument of the Exec key, before EntryValue: inside double quotes when
// it holds a reserved character, with '"', '`', '$' and '\\' escaped by a
// backslash there; every '%' doubled, as the field codes take single ones.
std::string ExecArgument(const std::string& arg) {
  std::string out;
  bool quote = arg.empty() || arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return quote ? "\"" + out + "\"" : out;
}

bool Write(const std::string& native, const std::string& text) {
  return platform::ReplaceFile(native.c_str(), text.data(), text.size(), platform::kWriteRemoveStale);
}

}  // namespace

std::string ProgramGroupFolder(const char* group) {
  return platform::PrefixDir() + "/applications/" + (group ? group : "");
}

bool FCreateProgManGroup(const char* group, const char* path, int cmo) {
  if (!ValidName(group)) return false;
  std::string base = platform::PrefixDir() + "/applications";
  platform::CreateDirectory(base.c_str());
  std::string folder = ProgramGroupFolder(group);
  if (!platform::CreateDirectory(folder.c_str()) && !platform::IsDirectory(folder.c_str()))
    return false;
  return Write(folder + "/" + group + ".directory",
               "[Desktop Entry]\nType=Directory\nName=" + EntryValue(group) + "\n");
}

bool FShowProgManGroup(const char* group, int, int) {
  return ValidName(group) && platform::IsDirectory(ProgramGroupFolder(group).c_str());
}

bool FCreateProgManItem(const char* group, const char* item, const char* commandLine,
                        const char*, int cmo) {
  if (!ValidName(group) || !item || !commandLine) return false;
  std::string name = item;
  std::string icon;
  size_t comma = name.find(',');
  if (comma != std::string::npos) {
    icon = name.substr(comma + 1);
    name = name.substr(0, comma);
  }
  if (!ValidName(name.c_str()) || !OneLine(commandLine) || !OneLine(icon)) return false;
  std::string folder = ProgramGroupFolder(group);
  if (!platform::IsDirectory(folder.c_str())) return false;
  std::string file = folder + "/" + name + ".desktop";
  if (!(cmo & kCmoOverwrite) && platform::FileExists(file.c_str())) return false;
  // The command line is a Windows one, kept as written in a key of our
  // own; Exec runs its program natively in this installation, or opens a
  // document that is no program with the desktop's opener.
  std::vector<std::string> args = platform::SplitCommandLine(commandLine);
  std::string exec;
  std::string program;
  if (!args.empty() && platform::FindProgram(args[0].c_str(), &program) == platform::kOk) {
    exec = "env " + ExecArgument("VANTORIA_PREFIX=" + platform::PrefixDir()) + " " +
           ExecArgument(program);
    for (size_t i = 1; i < args.size(); ++i) exec += " " + ExecArgument(args[i]);
  } else {
    std::string native;
    if (args.empty() || platform::ResolvePath(args[0].c_str(), &native) != platform::kOk) return false;
    exec = "xdg-open " + ExecArgument(native);
  }
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EntryValue(name) +
                     "\nTerminal=true\nExec=" + EntryValue(exec) +
                     "\nX-Vantoria-CommandLine=" + EntryValue(commandLine) + "\n";
  std::string iconNative;
  if (!icon.empty() && platform::ResolvePath(icon.c_str(), &iconNative) == platform::kOk)
    text += "Icon=" + EntryValue(iconNative) + "\n";
  return Write(file, text);
}

}  // namespace setupkit
