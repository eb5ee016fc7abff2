// The program group's desktop entries, read back by the rules of the
// Desktop Entry Specification: each Exec argument arrives whole, whatever
// blanks, quotes, dollars, backslashes or percent signs the paths hold.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/prefix.h"
#include "setup/configure_internal.h"
#include "setupkit/setupkit.h"
#include "tests/support/test_prefix.h"

namespace {

// A key's value with the string escapes undone.
std::string Unescaped(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// The Exec value split into arguments: quoting, then the field codes, of
// which an entry of ours may hold only "%%". An unquoted reserved character
// or a lone '%' fails the test.
std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> args;
  std::string arg;
  bool inArg = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        arg += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        arg += c;
      }
    } else if (c == ' ') {
      if (inArg) args.push_back(arg);
      arg.clear();
      inArg = false;
    } else if (c == '"') {
      quoted = inArg = true;
    } else {
      EXPECT_EQ(std::string("\t\n'\\><~|&;$*?#()`").find(c), std::string::npos)
          << "unquoted '" << c << "' in " << exec;
      arg += c;
      inArg = true;
    }
  }
  EXPECT_FALSE(quoted) << exec;
  if (inArg) args.push_back(arg);
  for (std::string& a : args) {
    std::string expanded;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == '%') {
        EXPECT_TRUE(i + 1 < a.size() && a[i + 1] == '%') << "a field code in " << exec;
        ++i;
      }
      expanded += a[i];
    }
    a = expanded;
  }
  return args;
}

std::string Key(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return Unescaped(line.substr(key.size() + 1));
  }
  return "<none>";
}

TEST(ProgramGroupTest, EveryExecArgumentArrivesWhole) {
  testsupport::TempPrefix outer;
  // An installation whose folder names hold what the Exec key reserves.
  std::string odd = outer.dir() + "/it's 100% \"odd\" $HOME `x` \\ (y)";
  platform::SetPrefix(odd);
  ASSERT_TRUE(platform::EnsurePrefixLayout());
  std::string system = odd + "/drives/c/WINNT/system32";
  outer.WriteFile(system + "/control.exe", "#!/bin/sh\n");
  chmod((system + "/control.exe").c_str(), 0755);

  ASSERT_TRUE(setupkit::FCreateProgManGroup("Vantoria", "", 1));
  for (const setup::ProgramItem& item : setup::ProgramGroupItems("C:\\Web Root\\")) {
    ASSERT_TRUE(setupkit::FCreateProgManItem("Vantoria", (item.name + "," + item.iconFile).c_str(),
                                             item.commandLine.c_str(), "", setupkit::kCmoOverwrite))
        << item.name;
  }
  ASSERT_TRUE(setupkit::FCreateProgManItem(
      "Vantoria", "Odd", "C:\\WINNT\\system32\\control.exe \"50% off\" \"say \\\"hi\\\"\" $HOME", "",
      setupkit::kCmoOverwrite));
  std::string folder = setupkit::ProgramGroupFolder("Vantoria");
  std::string env = "VANTORIA_PREFIX=" + odd;
  struct Case {
    const char* item;
    std::vector<std::string> args;
  } cases[] = {
      {"Vantoria", {"env", env, system + "/control.exe", "quirn.cpl"}},
      {"Readme", {"xdg-open", odd + "/drives/c/Web Root/README.TXT"}},
      {"Uninstall Vantoria", {"xdg-open", odd + "/drives/c/Web Root/uninstall.exe"}},
      {"Odd", {"env", env, system + "/control.exe", "50% off", "say \"hi\"", "$HOME"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::string file = folder + "/" + c.item + ".desktop";
    EXPECT_EQ(ExecArguments(Key(file, "Exec")), c.args);
  }
  EXPECT_EQ(Key(folder + "/Readme.desktop", "Icon"), odd + "/drives/c/Web Root/README.ICO");
  EXPECT_EQ(Key(folder + "/Readme.desktop", "X-Vantoria-CommandLine"), "\"C:\\Web Root\\README.TXT\"");
  platform::SetPrefix(outer.dir());
}

}  // namespace
