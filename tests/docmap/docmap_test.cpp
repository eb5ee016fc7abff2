// docmap end to end: the built program on a registry fixture, its output
// file compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/registry_testing.h"
#include "tests/support/test_prefix.h"

namespace {

constexpr int kFailed = 255;  // exit(-1)

const char kServers[] =
    "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Parameters\\"
    "VirtualServerMap";

std::string Server(const std::string& name, const std::string& values) {
  return std::string(kServers) + "\\" + name + "]\n" + values + "\n";
}

class DocmapTest : public ::testing::Test {
 protected:
  std::string Out() const { return prefix_.dir() + "/out.txt"; }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

  testsupport::TempPrefix prefix_;
};

// Extensions of every kind: an open command with arguments, a quoted path
// with a space, an OLE server only, no class key, no default value, then the
// class keys, which end the walk.
const char kAssociations[] = R"(
[HKEY_CLASSES_ROOT\.doc]
@="Word.Document"

[HKEY_CLASSES_ROOT\.htm]
@="htmlfile"

[HKEY_CLASSES_ROOT\.nul]

[HKEY_CLASSES_ROOT\.txt]
@="txtfile"

[HKEY_CLASSES_ROOT\.xyz]
@="xyzfile"

[HKEY_CLASSES_ROOT\htmlfile\shell\open\command]
@="C:\\TOOLS\\EDIT.EXE %1"

[HKEY_CLASSES_ROOT\txtfile\shell\open\command]
@="\"C:\\Program Files\\ed.exe\" \"%1\""

[HKEY_CLASSES_ROOT\Word.Document\protocol\StdFileEditing\server]
@="C:\\OLE\\WORDSRV.EXE"
)";

const char kAssociationLines[] =
    ".doc=C:\\OLE\\WORDSRV.EXE\r\n"
    ".htm=C:\\TOOLS\\EDIT.EXE\r\n"
    ".txt=\"C:\\Program\r\n"
    ".xyz=xyzfile\r\n";

TEST_F(DocmapTest, WritesServerDirectoriesThenAssociations) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\web\\")") +
              Server("Sales", R"("Directory"="D:\\sales")") + kAssociations);
  auto run = testsupport::RunProgram("docmap", {Out()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(prefix_.ReadFile(Out()),
            std::string("Directory=C:\\web\\\r\nDirectory=D:\\sales\r\n") + kAssociationLines);
}

TEST_F(DocmapTest, WalkEnds) {
  struct Case {
    const char* what;
    std::string fixture;
    std::string expected;
  };
  const std::string longDirectory = "\"Directory\"=\"C:\\\\" + std::string(257, 'd') + "\"";
  const Case cases[] = {
      {"no VirtualServerMap", kAssociations, kAssociationLines},
      {"second of three servers has no Directory",
       Server("A", R"("Directory"="C:\\a")") + Server("B", R"("Scripts"="x")") +
           Server("C", R"("Directory"="C:\\c")"),
       "Directory=C:\\a\r\n"},
      {"a Directory too long for its buffer",
       Server("A", R"("Directory"="C:\\a")") + Server("B", longDirectory) +
           Server("C", R"("Directory"="C:\\c")"),
       "Directory=C:\\a\r\n"},
      {"a server name too long for its buffer",
       Server("A", R"("Directory"="C:\\a")") +
           Server("B" + std::string(259, 'b'), R"("Directory"="C:\\b")") +
           Server("C", R"("Directory"="C:\\c")"),
       "Directory=C:\\a\r\n"},
      {"a key sorting before the extensions",
       std::string(kAssociations) + "[HKEY_CLASSES_ROOT\\*\\shell]\n", ""},
      {"an open command without a default value",
       R"(
[HKEY_CLASSES_ROOT\.aaa]
@="afile"
[HKEY_CLASSES_ROOT\.bbb]
@="bfile"
[HKEY_CLASSES_ROOT\.ccc]
@="cfile"
[HKEY_CLASSES_ROOT\afile\shell\open\command]
@="A.EXE"
[HKEY_CLASSES_ROOT\bfile\shell\open\command]
"other"="B.EXE"
)",
       ".aaa=A.EXE\r\n"},
      {"an open command too long for its buffer",
       "[HKEY_CLASSES_ROOT\\.aaa]\n@=\"afile\"\n[HKEY_CLASSES_ROOT\\.bbb]\n@=\"bfile\"\n"
       "[HKEY_CLASSES_ROOT\\.ccc]\n@=\"cfile\"\n"
       "[HKEY_CLASSES_ROOT\\afile\\shell\\open\\command]\n@=\"" +
           std::string(259, 'a') + "\"\n[HKEY_CLASSES_ROOT\\bfile\\shell\\open\\command]\n@=\"" +
           std::string(260, 'b') + "\"\n",
       ".aaa=" + std::string(259, 'a') + "\r\n"},
      {"an extension without a class is skipped",
       R"(
[HKEY_CLASSES_ROOT\.aaa]
[HKEY_CLASSES_ROOT\.bbb]
@=""
[HKEY_CLASSES_ROOT\.ccc]
@="cfile"
[HKEY_CLASSES_ROOT\.ddd]
@="dfile"
[HKEY_CLASSES_ROOT\dfile\shell\open\command]
@=" leading space"
)",
       ".ccc=cfile\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempPrefix prefix;
    prefix.Reg(c.fixture);
    std::string out = prefix.dir() + "/out.txt";
    auto run = testsupport::RunProgram("docmap", {out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(prefix.ReadFile(out), c.expected);
  }
}

TEST_F(DocmapTest, ExistingFileIsEmptiedAndRewritten) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  prefix_.WriteFile(Out(), std::string(5000, 'x') + "\r\n");
  auto run = testsupport::RunProgram("docmap", {Out()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(prefix_.ReadFile(Out()), "Directory=C:\\www\r\n");
}

TEST_F(DocmapTest, UnreadableRegistryLeavesThePreviousOutput) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  auto run = testsupport::RunProgram("docmap", {Out()});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(platform::registry_testing::DamageDatabase());
  run = testsupport::RunProgram("docmap", {Out()});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_NE(run.err.find("Cannot read the registry"), std::string::npos) << run.err;
  EXPECT_EQ(prefix_.ReadFile(Out()), "Directory=C:\\www\r\n");
}

TEST_F(DocmapTest, EmptyRegistryGivesAnEmptyFile) {
  auto run = testsupport::RunProgram("docmap", {Out()});
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(Exists(Out()));
  EXPECT_EQ(prefix_.ReadFile(Out()), "");
}

TEST_F(DocmapTest, DrivePathsAndExtraArgumentsAreAccepted) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  auto run = testsupport::RunProgram("docmap", {"C:\\MAP.TXT", "ignored", "--also"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(prefix_.ReadFile(prefix_.DriveC("MAP.TXT")), "Directory=C:\\www\r\n");
  EXPECT_FALSE(Exists("ignored"));
}

TEST_F(DocmapTest, WithoutAnArgumentPrintsTheUsage) {
  auto run = testsupport::RunProgram("docmap", {});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "Docmap FileName");
}

TEST_F(DocmapTest, FileThatCannotBeOpenedIsReported) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  const std::string missing = prefix_.dir() + "/no/such/folder/out.txt";
  auto run = testsupport::RunProgram("docmap", {missing});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.out, "DOCMAP.EXE: Error opening file [" + missing + "]");
  EXPECT_FALSE(Exists(missing));

  // A directory cannot be the output either.
  run = testsupport::RunProgram("docmap", {prefix_.dir()});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.out, "DOCMAP.EXE: Error opening file [" + prefix_.dir() + "]");
}

TEST_F(DocmapTest, FileNameLongerThan259IsRefused) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  for (size_t length : {259u, 260u, 400u}) {
    SCOPED_TRACE(length);
    std::string name = prefix_.dir() + "/";
    // Folders of 100 characters keep every component within the file system's limit.
    while (name.size() + 101 < length) {
      name += std::string(100, 'd') + "/";
      std::filesystem::create_directories(name);
    }
    name += std::string(length - name.size(), 'f');
    ASSERT_EQ(name.size(), length);
    auto run = testsupport::RunProgram("docmap", {name});
    if (length <= 259) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(prefix_.ReadFile(name), "Directory=C:\\www\r\n");
    } else {
      EXPECT_EQ(run.status, kFailed);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find("too long"), std::string::npos) << run.err;
      EXPECT_FALSE(Exists(name));
    }
    std::filesystem::remove_all(prefix_.dir() + "/" + std::string(100, 'd'));
  }
}

// While a reader of this system holds the file, docmap may not take it, and
// leaves it as it was.
TEST_F(DocmapTest, FileHeldByAReaderIsNotTouched) {
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  prefix_.WriteFile(Out(), "previous\r\n");
  int fd = open(Out().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  auto run = testsupport::RunProgram("docmap", {Out()});
  close(fd);
  EXPECT_EQ(run.status, kFailed);
  EXPECT_EQ(run.out, "DOCMAP.EXE: Error opening file [" + Out() + "]");
  EXPECT_EQ(prefix_.ReadFile(Out()), "previous\r\n");
}

TEST_F(DocmapTest, FailedWriteIsAFailure) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  prefix_.Reg(Server("Default", R"("Directory"="C:\\www")"));
  auto run = testsupport::RunProgram("docmap", {"/dev/full"});
  EXPECT_EQ(run.status, kFailed);
  EXPECT_NE(run.err.find("Error writing file [/dev/full]"), std::string::npos) << run.err;
}

}  // namespace
