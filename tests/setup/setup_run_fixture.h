// A small distribution of our own and the installer run in-process on it,
// its dialogs answered by the headless driver.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "setup/sequence.h"
#include "setupkit/setupkit.h"
#include "tests/support/test_prefix.h"
#include "ui/headless.h"

namespace setup_run_test {

// Every section the copy plan names; a few hold a file.
inline const char* const kSections[] = {
    "rsm", "access", "comment", "eg1", "eg2", "perlmail", "showtags", "wwwstat", "icons", "wais",
    "odbc", "extn_dll", "extn_dll2", "ext_auth", "verity", "vdocuments", "vcommon", "vstyle",
    "venglish", "vdk", "setupfiles", "tools", "manuals", "common", "help16", "vbdll", "apps",
    "msvcrt", "ctl3d"};

class SetupRunTest : public testing::Test {
 protected:
  SetupRunTest() : use_(&driver_) {
    source_ = prefix_.dir() + "/dist/";
    File("README.TXT", "Read me.\n");
    File("README.ICO", "icon");
    File("uninst.exe", "uninstaller");
    File("QUIRN.EXE", "server");
    File("default.htm", "<html>new</html>\n");
    File("access/acl.pl", "# access\n");
    File("verity/search.htm", "<html>search</html>\n");
    File("ext_auth/auth.c", "/* auth */\n");
    std::string inf = "; test distribution\n[files]\nREADME.TXT\nREADME.ICO\nuninst.exe\n"
                      "[control]\nQUIRN.EXE\n[custom]\ndefault.htm\n";
    for (const char* s : kSections) {
      inf += std::string("[") + s + "]\n";
      if (std::string(s) == "access") inf += "access/acl.pl\n";
      if (std::string(s) == "verity") inf += "verity/search.htm\n";
      if (std::string(s) == "ext_auth") inf += "ext_auth\\auth.c\n";
    }
    File("setup.inf", inf);
  }

  void File(const std::string& relative, const std::string& bytes) {
    prefix_.WriteFile(source_ + relative, bytes);
  }

  // The answers for a plain run: continue everywhere, destination `dir`.
  void AnswerPlainRun(const std::string& dir) {
    driver_.Expect("#100").Click(1);
    driver_.Expect("#300").Type(301, dir).Click(1);
    driver_.Expect("#500").Wait();
    driver_.Expect("#105").Click(4);
  }

  int Run() {
    setup::SetupOptions options;
    options.sourceDirectory = source_;
    return setup::RunSetup(options);
  }

  std::string DriveC(const std::string& below) const { return prefix_.DriveC(below); }
  bool Exists(const std::string& drivePath) const { return platform::FileExists(drivePath.c_str()); }

  std::vector<std::string> DialogsShown() const {
    std::vector<std::string> names;
    for (const ui::DialogRecord& d : driver_.Dialogs()) names.push_back(d.name);
    return names;
  }

  testsupport::TempPrefix prefix_;
  std::string source_;
  ui::HeadlessDriver driver_;
  ui::ScopedRenderer use_;
};

}  // namespace setup_run_test
