// REGEDIT4 import and export, on each registry back end.
#include "platform/regfile.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/test_prefix.h"

extern char** environ;

namespace {

using namespace platform;

std::string Value(const char* path, const char* name, uint32_t* type) {
  RegKey key;
  if (RegOpenKey(kHkeyLocalMachine, path, &key) != kOk) return "<no key>";
  ScopedRegKey closer(key);
  uint32_t size = 0;
  std::string data;
  if (RegQueryValue(key, name, type, nullptr, &size) == kOk) {
    data.resize(size);
    RegQueryValue(key, name, type, data.data(), &size);
  } else {
    data = "<no value>";
  }
  return data;
}

bool KeyExists(const char* path) {
  RegKey key;
  if (RegOpenKey(kHkeyLocalMachine, path, &key) != kOk) return false;
  ScopedRegKey closer(key);
  return true;
}

std::string Export(const char* path) {
  std::string text, error;
  EXPECT_TRUE(ExportRegText(kHkeyLocalMachine, path, &text, &error)) << error;
  return text;
}

class RegFileTest : public ::testing::TestWithParam<testsupport::Registry> {
 protected:
  void SetUp() override { SKIP_WITHOUT_REGISTRY(prefix_); }
  testsupport::TempPrefix prefix_{GetParam()};
};

INSTANTIATE_FOR_EACH_REGISTRY(RegFileTest);

struct ImportCase {
  const char* line;
  uint32_t type;
  std::string bytes;
};

TEST_P(RegFileTest, ImportsEveryValueForm) {
  const ImportCase cases[] = {
      {"\"s\"=\"C:\\\\www\"", kRegSz, std::string("C:\\www\0", 7)},
      {"\"q\"=\"say \\\"hi\\\"\"", kRegSz, std::string("say \"hi\"\0", 9)},
      {"\"lenient\"=\"C:\\temp\"", kRegSz, std::string("C:\\temp\0", 8)},  // unknown escape kept
      {"\"empty\"=\"\"", kRegSz, std::string("\0", 1)},
      {"@=\"default\"", kRegSz, std::string("default\0", 8)},
      {"\"d\"=dword:00000050", kRegDword, std::string("\x50\0\0\0", 4)},
      {"\"dshort\"=DWORD:a", kRegDword, std::string("\x0a\0\0\0", 4)},
      {"\"b\"=hex:00,ff,7f", kRegBinary, std::string("\0\xff\x7f", 3)},
      {"\"bempty\"=hex:", kRegBinary, ""},
      {"\"e\"=hex(2):25,00", kRegExpandSz, std::string("%\0", 2)},
      {"\"m\"=hex(7):61,00,62,00,00", kRegMultiSz, std::string("a\0b\0\0", 5)},
      {"\"sz hex\"=hex(1):61,62", kRegSz, "ab"},
      {"\"other\"=hex(b):01", 11, "\x01"},
      {"\"spaced\" = hex: 01 , 02", kRegBinary, "\x01\x02"},
      {"\"commented\"=dword:1 ; the port", kRegDword, std::string("\1\0\0\0", 4)},
  };
  std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Forms]\r\n";
  for (const auto& c : cases) text += std::string(c.line) + "\r\n";
  std::string error;
  ASSERT_TRUE(ImportRegText(text, "forms.reg", &error)) << error;
  for (const auto& c : cases) {
    std::string line = c.line;
    std::string name = line[0] == '@' ? "" : line.substr(1, line.find('"', 1) - 1);
    uint32_t type = 99;
    EXPECT_EQ(c.bytes, Value("SOFTWARE\\Forms", name.c_str(), &type)) << c.line;
    EXPECT_EQ(c.type, type) << c.line;
  }
}

TEST_P(RegFileTest, ContinuationCommentsAndLineEnds) {
  prefix_.Reg(
      "; written by hand\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Odd]Name] ; see [notes]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cont]\n"
      "\"long\"=hex:01,02,\\\n"
      "    03,04,\\\r\n"
      "  05\n"
      "   ; indented comment\n"
      "\"after\"=dword:00000001\n");
  uint32_t type;
  EXPECT_EQ("\1\2\3\4\5", Value("SOFTWARE\\Cont", "long", &type));
  EXPECT_EQ(std::string("\1\0\0\0", 4), Value("SOFTWARE\\Cont", "after", &type));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Odd]Name"));
}

TEST_P(RegFileTest, DeletesKeysAndValues) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Old\\Deep]\n"
      "\"x\"=dword:1\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n"
      "\"gone\"=\"a\"\n"
      "\"stays\"=\"b\"\n"
      "@=\"c\"\n");
  prefix_.Reg(
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Old]\n"
      "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverWas]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]\n"
      "\"gone\"=-\n"
      "\"never was\"=-\n"
      "@=-\n");
  EXPECT_FALSE(KeyExists("SOFTWARE\\Old"));
  uint32_t type;
  EXPECT_EQ("<no value>", Value("SOFTWARE\\Keep", "gone", &type));
  EXPECT_EQ("<no value>", Value("SOFTWARE\\Keep", "", &type));
  EXPECT_EQ(std::string("b\0", 2), Value("SOFTWARE\\Keep", "stays", &type));
}

TEST_P(RegFileTest, ExportWritesRegedit4WithCrLf) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantoria]\n"
      "@=\"Web server\"\n"
      "\"Port\"=dword:00000050\n"
      "\"Root\"=\"C:\\\\www \\\"main\\\"\"\n"
      "\"Flags\"=hex:01,02\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantoria\\beta]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantoria\\Alpha]\n"
      "\"List\"=hex(7):61,00,00\n");
  EXPECT_EQ(
      "REGEDIT4\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantoria]\r\n"
      "@=\"Web server\"\r\n"
      "\"Port\"=dword:00000050\r\n"
      "\"Root\"=\"C:\\\\www \\\"main\\\"\"\r\n"
      "\"Flags\"=hex:01,02\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantoria\\Alpha]\r\n"
      "\"List\"=hex(7):61,00,00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantoria\\beta]\r\n"
      "\r\n",
      Export("software\\VANTORIA"));  // names as stored, whatever the caller typed
}

TEST_P(RegFileTest, ExportThenImportIsByteExact) {
  struct {
    const char* name;
    uint32_t type;
    std::string bytes;
  } values[] = {
      {"", kRegSz, std::string("default\0", 8)},
      {"plain", kRegSz, std::string("C:\\www \"x\" ;not a comment\0", 26)},
      {"no terminator", kRegSz, "abc"},
      {"inner nul", kRegSz, std::string("a\0b\0", 4)},
      {"line break", kRegSz, std::string("a\r\nb\0", 5)},
      {"empty sz", kRegSz, ""},
      {"just nul", kRegSz, std::string("\0", 1)},
      {"utf8", kRegSz, std::string("caf\xc3\xa9\0", 6)},
      {"expand", kRegExpandSz, std::string("%SystemRoot%\\system32\0", 22)},
      {"binary", kRegBinary, std::string("\0\1\2\xfe\xff", 5)},
      {"long binary", kRegBinary, std::string(100, '\x5a')},
      {"empty binary", kRegBinary, ""},
      {"dword", kRegDword, std::string("\x78\x56\x34\x12", 4)},
      {"odd dword", kRegDword, std::string("\1\2", 2)},
      {"multi", kRegMultiSz, std::string("one\0two\0\0", 9)},
      {"none", kRegNone, ""},
      {"type 11", 11, std::string("\1\0\0\0\0\0\0\0", 8)},
      {"quote\"and\\backslash", kRegSz, std::string("v\0", 2)},
  };
  ScopedRegKey key;
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Trip\\Sub Key", key.out()));
  for (const auto& v : values) {
    ASSERT_EQ(kOk, RegSetValue(key.get(), v.name, v.type, v.bytes.data(), static_cast<uint32_t>(v.bytes.size())));
  }
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Trip\\_last", key.out()));
  key.Reset();

  std::string first = Export("SOFTWARE\\Trip");
  EXPECT_EQ(std::string::npos, first.find("\n\n")) << "every line ends in CR LF";
  for (size_t p = first.find('\n'); p != std::string::npos; p = first.find('\n', p + 1)) {
    ASSERT_EQ('\r', first[p - 1]) << p;
  }
  ASSERT_EQ(kOk, RegDeleteTree(kHkeyLocalMachine, "SOFTWARE\\Trip"));
  std::string error;
  ASSERT_TRUE(ImportRegText(first, "trip.reg", &error)) << error << "\n" << first;
  EXPECT_EQ(first, Export("SOFTWARE\\Trip"));
  EXPECT_TRUE(KeyExists("SOFTWARE\\Trip\\_last"));
  for (const auto& v : values) {
    uint32_t type = 99;
    EXPECT_EQ(v.bytes, Value("SOFTWARE\\Trip\\Sub Key", v.name, &type)) << v.name;
    EXPECT_EQ(v.type, type) << v.name;
  }
}

struct BadCase {
  const char* text;
  const char* error;  // the expected start of the message
};

TEST_P(RegFileTest, MalformedInputChangesNothing) {
  prefix_.Reg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Before]\n"
      "\"v\"=dword:00000001\n");
  const BadCase cases[] = {
      {"REGEDIT5\n", "bad.reg:1: not a REGEDIT4 file"},
      {"", "bad.reg:1: not a REGEDIT4 file"},
      {"REGEDIT4\n[HKEY_USERS\\X]\n", "bad.reg:2: unknown root key \"HKEY_USERS\""},
      {"REGEDIT4\n\"v\"=dword:1\n", "bad.reg:2: value line before any [key] line"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X\n", "bad.reg:2: missing ]"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X] x\n", "bad.reg:2: unexpected text after the key"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", "bad.reg:2: invalid key name"},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE]\n", "bad.reg:2: a root key cannot be deleted"},
      {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Before]\n\"x\"=dword:1\n",
       "bad.reg:3: value line below a deleted key"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:123456789\n", "bad.reg:3: malformed dword"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:\n", "bad.reg:3: malformed dword"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=dword:12 34\n", "bad.reg:3: malformed dword"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:1,2g\n", "bad.reg:3: malformed hex data"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:123\n", "bad.reg:3: malformed hex data"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:01,,02\n", "bad.reg:3: malformed hex data"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex(z):01\n", "bad.reg:3: malformed hex(type)"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"open\n", "bad.reg:3: unterminated string"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=\"a\"b\n", "bad.reg:3: unexpected text after the string"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v=1\n", "bad.reg:3: unterminated value name"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\" 1\n", "bad.reg:3: expected ="},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=qword:1\n", "bad.reg:3: unrecognised value data"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\nPort=80\n", "bad.reg:3: unrecognised line"},
      // A name with a line end could never be exported again.
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S\\two\rlines]\n", "bad.reg:2: invalid key name"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"two\rlines\"=dword:1\n", "bad.reg:3: invalid value name"},
      // A continued line is reported where it starts.
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\S]\n\"v\"=hex:01,\\\n  zz\n", "bad.reg:3: malformed hex data"},
  };
  for (const auto& c : cases) {
    // Every bad file with keys first writes something that must be rolled back.
    std::string text = c.text;
    bool preamble = text.rfind("REGEDIT4\n", 0) == 0 && text.find('[') != std::string::npos;
    if (preamble) {
      text.insert(9,
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Before]\n\"v\"=dword:2\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n");
    }
    std::string error;
    EXPECT_FALSE(ImportRegText(text, "bad.reg", &error)) << c.text;
    // The inserted lines shift the numbers by three.
    std::string expected = c.error;
    if (preamble) {
      size_t colon = expected.find(':', 8);
      int line = std::stoi(expected.substr(8, colon - 8)) + 3;
      expected = "bad.reg:" + std::to_string(line) + expected.substr(colon);
    }
    EXPECT_EQ(0u, error.rfind(expected, 0)) << "got: " << error << "\nwanted: " << expected;
    uint32_t type;
    EXPECT_EQ(std::string("\1\0\0\0", 4), Value("SOFTWARE\\Before", "v", &type)) << c.text;
    EXPECT_FALSE(KeyExists("SOFTWARE\\New")) << c.text;
    EXPECT_FALSE(KeyExists("S")) << c.text;
  }
}

TEST_P(RegFileTest, ImportFileErrorsNameTheFile) {
  std::string error;
  std::string missing = prefix_.dir() + "/missing.reg";
  EXPECT_FALSE(ImportRegFile(missing.c_str(), &error));
  EXPECT_EQ(0u, error.rfind(missing + ": cannot read the file", 0)) << error;
  std::string path = prefix_.dir() + "/ok.reg";
  prefix_.WriteFile(path, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n\"x\"=\"y\"\r\n");
  EXPECT_TRUE(ImportRegFile(path.c_str(), &error)) << error;
  ScopedRegKey key;
  EXPECT_EQ(kOk, RegOpenKey(kHkeyCurrentUser, "Software", key.out()));
  key.Reset();
}

// An import holds one line at a time: a file past the 64 MiB it once read
// whole imports, in one transaction; only one line (joined with its
// continuation lines) past the bound is refused, and then nothing changes.
TEST_P(RegFileTest, AFileOfAnySizeImportsAndOnlyAnOverlongLineIsRefused) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Big]\r\n\"first\"=dword:1\r\n";
  std::string big = head;
  const std::string remark = "; " + std::string(1000, '-') + "\r\n";
  while (big.size() <= kMaxRegLineBytes + (1u << 20)) big += remark;
  big += "\"last\"=dword:2\r\n";
  std::string path = prefix_.dir() + "/big.reg";
  prefix_.WriteFile(path, big);
  std::string error;
  ASSERT_TRUE(ImportRegFile(path.c_str(), &error)) << error;
  uint32_t type = 0;
  EXPECT_EQ(Value("SOFTWARE\\Big", "first", &type), std::string("\1\0\0\0", 4));
  EXPECT_EQ(Value("SOFTWARE\\Big", "last", &type), std::string("\2\0\0\0", 4));

  std::string joined = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Long]\r\n\"v\"=hex:00";
  const std::string piece = ",\\\r\n  " + std::string("00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00");
  // Joined, each piece loses its 5 bytes of continuation.
  while (joined.size() <= kMaxRegLineBytes / 8 * 9) joined += piece;
  joined += "\r\n";
  prefix_.WriteFile(path, joined);
  EXPECT_FALSE(ImportRegFile(path.c_str(), &error));
  EXPECT_EQ(error, path + ":4: a line larger than 67108864 bytes, the most one line of a .reg file may hold "
                          "(with its continuation lines)");
  EXPECT_FALSE(KeyExists("SOFTWARE\\Long"));
}

// What an import could not read back is never exported.
TEST_P(RegFileTest, ExportRefusesAValueTooLargeForOneLine) {
  ScopedRegKey key;
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Huge", key.out()));
  std::string data(kMaxRegLineBytes / 3 + 1, '\0');
  ASSERT_EQ(kOk, RegSetValue(key.get(), "blob", kRegBinary, data.data(), static_cast<uint32_t>(data.size())));
  std::string text, error;
  EXPECT_FALSE(ExportRegText(kHkeyLocalMachine, "SOFTWARE", &text, &error));
  EXPECT_EQ(error, "value \"blob\" of \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Huge\" holds 22369622 bytes: written out "
                   "it would be longer than the 64 MiB an import reads of one line");
  data.resize(1u << 20);
  ASSERT_EQ(kOk, RegSetValue(key.get(), "blob", kRegBinary, data.data(), static_cast<uint32_t>(data.size())));
  EXPECT_TRUE(ExportRegText(kHkeyLocalMachine, "SOFTWARE", &text, &error)) << error;
}

TEST_P(RegFileTest, ExportOfAMissingKeyFails) {
  std::string text, error;
  EXPECT_FALSE(ExportRegText(kHkeyLocalMachine, "No\\Such", &text, &error));
  EXPECT_EQ("key \"HKEY_LOCAL_MACHINE\\No\\Such\" does not exist", error);
}

// Such names are refused where they would be made, so every key stays
// exportable.
TEST_P(RegFileTest, NamesWithLineBreaksAreNeverMade) {
  ScopedRegKey key;
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "Odd", key.out()));
  for (const char* name : {"two\nlines", "two\rlines", "end\n"}) {
    EXPECT_EQ(kInvalidParameter, RegSetDword(key.get(), name, 1)) << name;
    RegKey sub;
    EXPECT_EQ(kInvalidParameter, RegCreateKey(key.get(), name, &sub)) << name;
    EXPECT_EQ(kInvalidParameter, RegCreateKey(kHkeyLocalMachine, (std::string("Odd\\") + name).c_str(), &sub));
  }
  key.Reset();
  std::string text, error;
  EXPECT_TRUE(ExportRegText(kHkeyLocalMachine, "Odd", &text, &error)) << error;
  EXPECT_EQ("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Odd]\r\n\r\n", text);
}

// ---- regtool, end to end

TEST_P(RegFileTest, RegtoolImportExportList) {
  std::string reg = prefix_.dir() + "/in.reg";
  prefix_.WriteFile(reg,
                    "REGEDIT4\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters]\r\n"
                    "\"Port\"=dword:00000050\r\n"
                    "\"DefaultFileName\"=\"default.htm\"\r\n"
                    "\"Types\"=hex(7):61,00,62,00,00\r\n"
                    "\"Blob\"=hex:01,ff\r\n"
                    "@=\"x\"\r\n");
  auto r = testsupport::RunProgram("regtool", {"import", reg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);

  r = testsupport::RunProgram("regtool", {"export", "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(Export("SYSTEM\\CurrentControlSet\\Services\\Vantoria"), r.out);

  std::string out = prefix_.dir() + "/out.reg";
  r = testsupport::RunProgram("regtool", {"export", "HKLM\\SYSTEM", out});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(Export("SYSTEM"), prefix_.ReadFile(out));

  r = testsupport::RunProgram("regtool", {"list", "HKEY_LOCAL_MACHINE\\system\\CurrentControlSet"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\n"
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\n"
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\n"
      "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\n"
      "    \"Port\" = REG_DWORD: 0x00000050 (80)\n"
      "    \"DefaultFileName\" = REG_SZ: \"default.htm\"\n"
      "    \"Types\" = REG_MULTI_SZ: \"a\", \"b\"\n"
      "    \"Blob\" = REG_BINARY: 01 ff\n"
      "    @ = REG_SZ: \"x\"\n",
      r.out);

  r = testsupport::RunProgram("regtool", {"list"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("HKEY_CLASSES_ROOT\nHKEY_CURRENT_USER\nHKEY_LOCAL_MACHINE\n")) << r.out;
}

TEST_P(RegFileTest, RegtoolErrors) {
  std::string bad = prefix_.dir() + "/bad.reg";
  prefix_.WriteFile(bad, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\r\n\"x\"=dword:zz\r\n");
  struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"import", bad}, ":4: malformed dword"},
      {{"import", prefix_.dir() + "/none.reg"}, "cannot read the file"},
      {{"export", "HKEY_LOCAL_MACHINE\\SOFTWARE\\A"}, "does not exist"},
      {{"export", "HKEY_NOWHERE"}, "unknown root key"},
      {{"list", "HKEY_LOCAL_MACHINE\\Missing"}, "does not exist"},
      {{"frobnicate"}, "unknown command"},
      {{}, "no command"},
      {{"import"}, "import takes one file name"},
  };
  for (const auto& c : cases) {
    auto r = testsupport::RunProgram("regtool", c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(1, r.status) << label;
    EXPECT_EQ("", r.out) << label;
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << label << ": " << r.err;
  }
  EXPECT_FALSE(KeyExists("SOFTWARE\\A"));
  auto help = testsupport::RunProgram("regtool", {"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, help.out.find("Usage: regtool import [--dry-run] FILE.reg"));
}

// Two regtool processes importing at once: both imports land whole.
TEST_P(RegFileTest, ConcurrentRegtoolImportsLoseNothing) {
  constexpr int kValues = 200;
  std::string files[2];
  for (int w = 0; w < 2; ++w) {
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Both]\r\n";
    for (int i = 0; i < kValues; ++i) {
      text += "\"w" + std::to_string(w) + "_" + std::to_string(i) + "\"=dword:" + std::to_string(i % 10) + "\r\n";
    }
    files[w] = prefix_.dir() + "/w" + std::to_string(w) + ".reg";
    prefix_.WriteFile(files[w], text);
  }
  std::string tool = testsupport::BinPath("regtool");
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    std::vector<char*> argv = {tool.data(), const_cast<char*>("import"), files[w].data(), nullptr};
    ASSERT_EQ(0, posix_spawn(&pids[w], tool.c_str(), nullptr, nullptr, argv.data(), environ));
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ScopedRegKey key;
  ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "SOFTWARE\\Both", key.out()));
  RegKeyInfo info;
  ASSERT_EQ(kOk, RegQueryInfo(key.get(), &info));
  EXPECT_EQ(2u * kValues, info.values);
}

}  // namespace
