// Files and directories: attributes, listing, create and delete, text
// streams and atomic replacement.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dosattrib.h"
#include "platform/files_testing.h"
#include "platform/win32_errno.h"
#include "tests/support/test_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

class FilesTest : public ::testing::Test {
 protected:
  std::string C(const std::string& below) { return prefix_.DriveC(below); }
  void Write(const std::string& below, const std::string& bytes) { prefix_.WriteFile(C(below), bytes); }
  std::string Read(const std::string& below) { return prefix_.ReadFile(C(below)); }
  mode_t Mode(const std::string& below) {
    struct stat st;
    EXPECT_EQ(stat(C(below).c_str(), &st), 0) << below;
    return st.st_mode & 07777;
  }
  // Every name in a folder (a temporary file left over shows here).
  std::vector<std::string> Names(const std::string& below) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(C(below))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  testsupport::TempPrefix prefix_;
};

// --- attributes ------------------------------------------------------------

TEST_F(FilesTest, AttributesRoundTrip) {
  Write("www/a.htm", "x");
  fs::create_directories(C("www/Sub"));
  struct Case {
    const char* path;
    uint32_t set;
    uint32_t get;
  } cases[] = {
      {"C:\\www\\a.htm", kAttrHidden, kAttrHidden},
      {"C:\\WWW\\A.HTM", kAttrReadOnly | kAttrHidden, kAttrReadOnly | kAttrHidden},
      {"C:\\www\\a.htm", kAttrSystem | kAttrArchive, kAttrSystem | kAttrArchive},
      {"C:\\www\\a.htm", kAttrHidden | kAttrDirectory, kAttrHidden},  // no directory bit from callers
      {"C:\\www\\a.htm", kAttrNormal, kAttrNormal},
      {"C:\\www\\a.htm", 0, kAttrNormal},
      {"C:\\www\\sub", kAttrHidden, kAttrDirectory | kAttrHidden},
      {"C:\\www\\sub", kAttrNormal, kAttrDirectory},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetFileAttributes(c.path, c.set)) << c.path << " " << c.set;
    EXPECT_EQ(GetFileAttributes(c.path), c.get) << c.path << " " << c.set;
  }
}

TEST_F(FilesTest, AttributesOfMissingPaths) {
  struct Case {
    const char* path;
    Status error;
  } cases[] = {{"C:\\nope.htm", kFileNotFound},
               {"C:\\nodir\\x.htm", kPathNotFound},
               {"Q:\\x.htm", kPathNotFound}};
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributes(c.path), kInvalidAttributes) << c.path;
    EXPECT_EQ(LastError(), c.error) << c.path;
    SetLastError(0);
    EXPECT_FALSE(SetFileAttributes(c.path, kAttrHidden)) << c.path;
    EXPECT_EQ(LastError(), c.error) << c.path;
  }
}

TEST_F(FilesTest, ReadOnlyFollowsTheOwnersWriteBit) {
  Write("a.txt", "x");
  chmod(C("a.txt").c_str(), 0664);
  ASSERT_TRUE(SetFileAttributes("C:\\a.txt", kAttrReadOnly));
  EXPECT_EQ(Mode("a.txt"), 0464u);
  ASSERT_TRUE(SetFileAttributes("C:\\a.txt", kAttrReadOnly | kAttrHidden));
  EXPECT_EQ(GetFileAttributes("C:\\a.txt"), kAttrReadOnly | kAttrHidden);
  ASSERT_TRUE(SetFileAttributes("C:\\a.txt", kAttrNormal));
  EXPECT_EQ(Mode("a.txt"), 0664u);
  // A folder only carries the mark.
  fs::create_directories(C("d"));
  chmod(C("d").c_str(), 0755);
  ASSERT_TRUE(SetFileAttributes("C:\\d", kAttrReadOnly));
  EXPECT_EQ(Mode("d"), 0755u);
}

TEST_F(FilesTest, WithoutUserXattrsAttributesGoToTheDatabaseAfterOneMessage) {
  Write("www/a.htm", "x");
  Write("www/b.htm", "y");
  dosattrib::SetNoXattrForTesting(true);
  testing::internal::CaptureStderr();
  bool setA = SetFileAttributes("C:\\www\\a.htm", kAttrHidden);
  bool setB = SetFileAttributes("C:\\www\\B.HTM", kAttrHidden | kAttrReadOnly);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(setA);
  EXPECT_TRUE(setB);
  size_t first = err.find("dosattrib.db");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("dosattrib.db", first + 1), std::string::npos) << "more than once: " << err;
  if (!getenv("VANTORIA_NO_XATTR")) {
    EXPECT_NE(err.find("extended attributes"), std::string::npos) << err;
    EXPECT_NE(err.find(C("www/a.htm")), std::string::npos) << err;
  }

  EXPECT_EQ(GetFileAttributes("C:\\www\\a.htm"), kAttrHidden);
  EXPECT_EQ(GetFileAttributes("C:\\www\\b.htm"), kAttrHidden | kAttrReadOnly);
  EXPECT_TRUE(fs::exists(prefix_.dir() + "/dosattrib.db"));
  EXPECT_LT(getxattr(C("www/a.htm").c_str(), "user.DOSATTRIB", nullptr, 0), 0);

  // A file made again under a deleted one's name starts plain.
  EXPECT_TRUE(DeleteFile("C:\\www\\a.htm"));
  Write("www/a.htm", "new");
  EXPECT_EQ(GetFileAttributes("C:\\www\\a.htm"), kAttrNormal);
  dosattrib::SetNoXattrForTesting(false);
}

// --- listing ------------------------------------------------------------------

std::vector<std::string> List(const char* pattern, Status* error) {
  std::vector<std::string> names;
  FindData data;
  SetLastError(0);
  FindHandle h = FindFirstFile(pattern, &data);
  if (!h) {
    *error = LastError();
    return names;
  }
  do {
    names.push_back(data.name);
  } while (FindNextFile(h, &data));
  EXPECT_EQ(LastError(), kNoMoreFiles);
  FindClose(h);
  *error = kOk;
  return names;
}

TEST_F(FilesTest, ListingMatchesPatternsWithoutRegardToCase) {
  Write("www/Index.htm", "12345");
  Write("www/a.txt", "");
  Write("www/B.TXT", "");
  Write("www/readme", "");
  fs::create_directories(C("www/Sub"));
  using Names = std::vector<std::string>;
  struct Case {
    const char* pattern;
    Names names;
  } cases[] = {
      {"C:\\www\\*", {"a.txt", "B.TXT", "Index.htm", "readme", "Sub"}},
      {"C:\\WWW\\*.*", {"a.txt", "B.TXT", "Index.htm", "readme", "Sub"}},
      {"c:/www/*.txt", {"a.txt", "B.TXT"}},
      {"C:\\www\\?.TXT", {"a.txt", "B.TXT"}},
      {"C:\\www\\IN*", {"Index.htm"}},
      {"C:\\www\\*d*", {"Index.htm", "readme"}},
      {"C:\\www\\README", {"readme"}},
      {"C:\\www\\s?b", {"Sub"}},
  };
  for (const Case& c : cases) {
    Status error = 99;
    EXPECT_EQ(List(c.pattern, &error), c.names) << c.pattern;
    EXPECT_EQ(error, kOk) << c.pattern;
  }
  struct Failure {
    const char* pattern;
    Status error;
  } failures[] = {
      {"C:\\www\\*.htm?", kFileNotFound},
      {"C:\\www\\Sub\\*", kFileNotFound},  // empty: "." and ".." are not listed
      {"C:\\nowhere\\*", kPathNotFound},
      {"C:\\www\\Index.htm\\*", kPathNotFound},
  };
  for (const Failure& f : failures) {
    Status error = 99;
    EXPECT_TRUE(List(f.pattern, &error).empty()) << f.pattern;
    EXPECT_EQ(error, f.error) << f.pattern;
  }
}

// A folder listed a few names at a time gives FindFirstFile's entries in
// its order, each once, with what changed between batches seen as a later
// listing would see it.
TEST_F(FilesTest, ListingInBatchesGivesTheWholeListingInOrder) {
  for (const char* name : {"b.htm", "A.htm", "a.htm", "_x", "c", "Sub", "d.htm", "E.htm", "f"}) Write(std::string("www/") + name, "12");
  ASSERT_TRUE(SetFileAttributes("C:\\www\\c", kAttrHidden));
  Status error = 99;
  std::vector<std::string> whole = List("C:\\www\\*", &error);
  ASSERT_EQ(error, kOk);
  FindBatches* batches = OpenFindBatches("C:\\www");
  ASSERT_NE(batches, nullptr);
  std::vector<std::string> listed, names;
  std::vector<uint32_t> attributes;
  int rounds = 0;
  while (NextFindBatch(batches, 3, &names)) {
    EXPECT_LE(names.size(), 3u);
    for (const std::string& name : names) {
      FindData data;
      if (!FindBatchEntry(batches, name, &data)) continue;
      listed.push_back(data.name);
      EXPECT_EQ(data.size, 2u) << name;
      attributes.push_back(data.attributes);
    }
    // Between batches: one name goes that was not listed yet, one comes
    // before the cursor (not listed), one after it (listed).
    if (++rounds == 1) {
      ASSERT_EQ(unlink(C("www/f").c_str()), 0);
      Write("www/0 early", "12");
      Write("www/zz late", "12");
    }
  }
  EXPECT_EQ(LastError(), kNoMoreFiles);
  CloseFindBatches(batches);
  whole.erase(std::find(whole.begin(), whole.end(), "f"));
  whole.push_back("zz late");
  EXPECT_EQ(listed, whole);
  size_t hidden = std::find(listed.begin(), listed.end(), "c") - listed.begin();
  ASSERT_LT(hidden, attributes.size());
  EXPECT_EQ(attributes[hidden], kAttrHidden);
  EXPECT_EQ(OpenFindBatches("C:\\nowhere"), nullptr);
  EXPECT_EQ(LastError(), kPathNotFound);
}

TEST_F(FilesTest, ListingReportsAttributesAndSizes) {
  Write("www/Index.htm", "12345");
  fs::create_directories(C("www/$QUIRN$.ACL"));
  ASSERT_TRUE(SetFileAttributes("C:\\www\\$QUIRN$.ACL", kAttrHidden));
  FindData data;
  FindHandle h = FindFirstFile("C:\\www\\*.*", &data);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(data.name, "$QUIRN$.ACL");
  EXPECT_EQ(data.attributes, kAttrDirectory | kAttrHidden);
  EXPECT_EQ(data.size, 0u);
  ASSERT_TRUE(FindNextFile(h, &data));
  EXPECT_STREQ(data.name, "Index.htm");
  EXPECT_EQ(data.attributes, kAttrNormal);
  EXPECT_EQ(data.size, 5u);
  EXPECT_FALSE(FindNextFile(h, &data));
  EXPECT_EQ(LastError(), kNoMoreFiles);
  EXPECT_FALSE(FindNextFile(h, &data));
  EXPECT_EQ(LastError(), kNoMoreFiles);
  FindClose(h);
}

// --- create and delete ------------------------------------------------------------

TEST_F(FilesTest, CreateAndRemoveDirectories) {
  EXPECT_TRUE(CreateDirectory("C:\\New"));
  EXPECT_TRUE(IsDirectory("C:\\new"));
  struct Case {
    bool (*call)(const char*);
    const char* path;
    Status error;
  } cases[] = {
      {CreateDirectory, "C:\\NEW", kAlreadyExists},
      {CreateDirectory, "C:\\missing\\sub", kPathNotFound},
      {RemoveDirectory, "C:\\missing", kFileNotFound},
      {RemoveDirectory, "C:\\missing\\sub", kPathNotFound},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call(c.path)) << c.path;
    EXPECT_EQ(LastError(), c.error) << c.path;
  }
  Write("New/file.txt", "x");
  EXPECT_FALSE(RemoveDirectory("C:\\new"));
  EXPECT_EQ(LastError(), kDirNotEmpty);
  EXPECT_TRUE(DeleteFile("C:\\new\\FILE.TXT"));
  EXPECT_TRUE(RemoveDirectory("C:\\new"));
  EXPECT_FALSE(FileExists("C:\\New"));
  // A name longer than the file system allows, in a path the limit allows.
  std::string longName = "C:\\" + std::string(256, 'n');
  EXPECT_FALSE(CreateDirectory(longName.c_str()));
  EXPECT_EQ(LastError(), kFilenameTooLong);
}

TEST_F(FilesTest, DeleteFile) {
  Write("ro.txt", "x");
  ASSERT_TRUE(SetFileAttributes("C:\\ro.txt", kAttrReadOnly | kAttrHidden));
  EXPECT_TRUE(DeleteFile("C:\\RO.TXT"));
  EXPECT_FALSE(FileExists("C:\\ro.txt"));
  EXPECT_EQ(LastError(), kFileNotFound);
  struct Case {
    const char* path;
    Status error;
  } cases[] = {
      {"C:\\WINNT", kAccessDenied},
      {"C:\\ro.txt", kFileNotFound},
      {"C:\\nodir\\ro.txt", kPathNotFound},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(DeleteFile(c.path)) << c.path;
    EXPECT_EQ(LastError(), c.error) << c.path;
  }
  EXPECT_TRUE(FileExists("C:\\winnt"));
  EXPECT_TRUE(IsDirectory("C:\\winnt\\SYSTEM32"));
  Write("f.txt", "x");
  EXPECT_FALSE(IsDirectory("C:\\f.txt"));
  EXPECT_FALSE(RemoveDirectory("C:\\f.txt"));
  EXPECT_EQ(LastError(), kDirectoryName);
}

TEST(Win32ErrnoTest, CodesFromErrno) {
  testsupport::TempPrefix prefix;
  std::string present = prefix.DriveC("x");    // its folder exists
  std::string absent = prefix.DriveC("no/x");  // its folder does not
  struct Case {
    int err;
    std::string native;
    Status existsCode;
    Status expected;
  } cases[] = {
      {ENOENT, present, kAlreadyExists, kFileNotFound},
      {ENOENT, absent, kAlreadyExists, kPathNotFound},
      {ENOTDIR, present, kAlreadyExists, kPathNotFound},
      {EACCES, present, kAlreadyExists, kAccessDenied},
      {EPERM, present, kAlreadyExists, kAccessDenied},
      {EEXIST, present, kAlreadyExists, kAlreadyExists},
      {EEXIST, present, kFileExists, kFileExists},
      {ENAMETOOLONG, present, kAlreadyExists, kFilenameTooLong},
      {ENOTEMPTY, present, kAlreadyExists, kDirNotEmpty},
      {ENOSPC, present, kAlreadyExists, kDiskFull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusFromErrno(c.err, c.native, c.existsCode), c.expected) << c.err << " " << c.native;
  }
}

// --- text streams -------------------------------------------------------------

// Every piece ReadLine gives for a file, read with a buffer of `size`, as
// many bytes as it says it stored.
std::vector<std::string> Lines(const std::string& native, const char* mode, int size) {
  std::vector<std::string> lines;
  TextFile* f = OpenText(native.c_str(), mode);
  EXPECT_NE(f, nullptr);
  if (!f) return lines;
  std::vector<char> buffer(static_cast<size_t>(size));
  size_t length = 99;
  while (char* line = ReadLine(f, buffer.data(), size, &length)) {
    EXPECT_LE(length, static_cast<size_t>(size - 1));
    EXPECT_EQ(line[length], '\0');
    lines.emplace_back(line, length);
  }
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(CloseText(f));
  return lines;
}

TEST_F(FilesTest, TextModeReadsCrLfAndLfAsLineFeed) {
  using L = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string content;
    const char* mode;
    L lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", "r", {"one\n", "two\n"}},
      {"LF", "one\ntwo", "r", {"one\n", "two"}},
      {"mixed", "a\r\nb\nc\r\n\r\nd", "r", {"a\n", "b\n", "c\n", "\n", "d"}},
      {"lone CR stays", "a\rb\r\nc\r", "r", {"a\rb\n", "c\r"}},
      {"CR CR LF", "a\r\r\n", "r", {"a\r\n"}},
      {"binary keeps CR", "a\r\nb\n", "rb", {"a\r\n", "b\n"}},
      {"NUL bytes are stored", std::string("a\0b\r\n\0", 6), "r",
       {std::string("a\0b\n", 4), std::string(1, '\0')}},
      {"empty", "", "r", {}},
  };
  for (const Case& c : cases) {
    Write("t.txt", c.content);
    EXPECT_EQ(Lines(C("t.txt"), c.mode, 64), c.lines) << c.what;
  }
}

TEST_F(FilesTest, LongLinesComeInPiecesAndASplitCrLfStaysOneLineFeed) {
  Write("t.txt", "abcd\r\nxy\r\n");
  // fgets: at most size-1 bytes a piece; the CR LF after "abcd" arrives as
  // one "\n" in the next piece, never as "\r" then "\n".
  EXPECT_EQ(Lines(C("t.txt"), "r", 5), (std::vector<std::string>{"abcd", "\n", "xy\n"}));
  EXPECT_EQ(Lines(C("t.txt"), "r", 2),
            (std::vector<std::string>{"a", "b", "c", "d", "\n", "x", "y", "\n"}));

  // Every read-buffer size and every piece size, so that the CR and its LF
  // also land in different reads from the disk.
  Write("t.txt", "abc\r\ndef\r\n\r\nghij\rk\r\n");
  for (size_t chunk = 1; chunk <= 9; ++chunk) {
    files_testing::SetReadChunk(chunk);
    for (int size = 2; size <= 8; ++size) {
      std::string joined;
      for (const std::string& piece : Lines(C("t.txt"), "r", size)) joined += piece;
      EXPECT_EQ(joined, "abc\ndef\n\nghij\rk\n") << "chunk " << chunk << " size " << size;
    }
  }
  files_testing::SetReadChunk(0);
}

// A reader gets what lies within its bound, and an error (never a silent
// end of file) for anything beyond it.
TEST_F(FilesTest, ReadersStopAtTheirBound) {
  Write("ten.txt", "line1\nline2\n");  // twelve bytes
  struct Case {
    uint64_t limit;
    bool whole;
  } cases[] = {{12, true}, {100, true}, {11, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TextFile* f = OpenText("C:\\ten.txt", "r");
    ASSERT_NE(f, nullptr);
    SetReadLimit(f, c.limit);
    char line[64];
    std::string got;
    while (ReadLine(f, line, sizeof line)) got += line;
    EXPECT_EQ(CloseText(f), c.whole);
    if (c.whole) {
      EXPECT_EQ(got, "line1\nline2\n");
    } else {
      EXPECT_EQ(LastError(), kFileTooLarge);
    }
    std::string content = "untouched";
    EXPECT_EQ(ReadWholeFile("C:\\ten.txt", &content, c.limit), c.whole);
    EXPECT_EQ(content, c.whole ? "line1\nline2\n" : "untouched");
  }
  // An endless device ends too.
  std::string content;
  EXPECT_FALSE(ReadWholeFile("/dev/zero", &content, 1 << 20));
  EXPECT_EQ(LastError(), kFileTooLarge);
  TextFile* zero = OpenText("/dev/zero", "r");
  ASSERT_NE(zero, nullptr);
  char line[512];
  while (ReadLine(zero, line, sizeof line)) {
  }
  EXPECT_FALSE(CloseText(zero));
  EXPECT_EQ(LastError(), kFileTooLarge);
}

TEST_F(FilesTest, TextModeWritesCrLf) {
  TextFile* f = OpenText("C:\\out.txt", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteText(f, "Directory=C:\\www\n"));
  EXPECT_TRUE(PrintText(f, "%s=%d\n", "htm", 42));
  EXPECT_TRUE(CloseText(f));
  EXPECT_EQ(Read("out.txt"), "Directory=C:\\www\r\nhtm=42\r\n");

  f = OpenText("C:\\out.txt", "a");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteText(f, "more\n"));
  EXPECT_TRUE(CloseText(f));
  EXPECT_EQ(Read("out.txt"), "Directory=C:\\www\r\nhtm=42\r\nmore\r\n");

  f = OpenText("C:\\bin.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteText(f, "a\nb\n"));
  EXPECT_TRUE(CloseText(f));
  EXPECT_EQ(Read("bin.txt"), "a\nb\n");
}

TEST_F(FilesTest, ReplacingIsAtomic) {
  Write("www/page.htm", "old");
  TextFile* f = OpenText("C:\\WWW\\PAGE.HTM", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteText(f, std::string(200000, 'n').c_str()));  // past the write buffer
  EXPECT_EQ(Read("www/page.htm"), "old");
  EXPECT_TRUE(CloseText(f));
  EXPECT_EQ(Read("www/page.htm"), std::string(200000, 'n'));
  EXPECT_EQ(Names("www"), (std::vector<std::string>{"page.htm"}));

  f = OpenText("C:\\www\\page.htm", "w");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(WriteText(f, "abandoned"));
  AbandonText(f);
  EXPECT_EQ(Read("www/page.htm"), std::string(200000, 'n'));
  EXPECT_EQ(Names("www"), (std::vector<std::string>{"page.htm"}));
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFile) {
  Write("www/page.htm", "old");
  files_testing::FailWrites(kDiskFull);
  TextFile* f = OpenText("C:\\www\\page.htm", "w");
  ASSERT_NE(f, nullptr);
  WriteText(f, "new\n");
  SetLastError(0);
  EXPECT_FALSE(CloseText(f));
  EXPECT_EQ(LastError(), kDiskFull);
  EXPECT_FALSE(ReplaceFile("C:\\www\\page.htm", "new", 3));
  files_testing::FailWrites(kOk);
  EXPECT_EQ(Read("www/page.htm"), "old");
  EXPECT_EQ(Names("www"), (std::vector<std::string>{"page.htm"}));
}

TEST_F(FilesTest, AFileSizeLimitFailsTheReplacementNotTheOldFile) {
  // A real write failure: the kernel refuses to grow the file.
  Write("www/page.htm", "old");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, previous;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big(5000, 'x');
  bool ok = ReplaceFile("C:\\www\\page.htm", big.data(), big.size());
  Status error = LastError();
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, kDiskFull);
  EXPECT_EQ(Read("www/page.htm"), "old");
  EXPECT_EQ(Names("www"), (std::vector<std::string>{"page.htm"}));
}

TEST_F(FilesTest, ModesOfNewAndReplacedFiles) {
  mode_t saved = umask(027);
  EXPECT_TRUE(ReplaceFile("C:\\new.txt", "x", 1));
  EXPECT_EQ(Mode("new.txt"), 0640u);
  umask(saved);
  Write("secret.txt", "old");
  chmod(C("secret.txt").c_str(), 0600);
  EXPECT_TRUE(ReplaceFile("C:\\secret.txt", "new", 3));
  EXPECT_EQ(Mode("secret.txt"), 0600u);
  EXPECT_EQ(Read("secret.txt"), "new");
}

TEST_F(FilesTest, ReplacingThroughASymlinkKeepsTheLink) {
  Write("real.txt", "old");
  ASSERT_EQ(symlink(C("real.txt").c_str(), C("link.txt").c_str()), 0);
  EXPECT_TRUE(ReplaceFile("C:\\link.txt", "new", 3));
  EXPECT_TRUE(fs::is_symlink(C("link.txt")));
  EXPECT_EQ(Read("real.txt"), "new");

  // A chain whose last file does not exist yet: it is made where the chain
  // ends; a loop is refused.
  fs::create_directories(C("sub"));
  ASSERT_EQ(symlink("sub/hop.txt", C("chain.txt").c_str()), 0);
  ASSERT_EQ(symlink("made.txt", C("sub/hop.txt").c_str()), 0);
  EXPECT_TRUE(ReplaceFile("C:\\chain.txt", "made", 4));
  EXPECT_TRUE(fs::is_symlink(C("chain.txt")));
  EXPECT_TRUE(fs::is_symlink(C("sub/hop.txt")));
  EXPECT_EQ(Read("sub/made.txt"), "made");
  ASSERT_EQ(symlink("loop.txt", C("loop.txt").c_str()), 0);
  EXPECT_FALSE(ReplaceFile("C:\\loop.txt", "x", 1));
  EXPECT_TRUE(fs::is_symlink(C("loop.txt")));
}

TEST_F(FilesTest, OpenFailures) {
  Write("ro.txt", "keep");
  ASSERT_TRUE(SetFileAttributes("C:\\ro.txt", kAttrReadOnly));
  struct Case {
    const char* path;
    const char* mode;
    Status error;
  } cases[] = {
      {"C:\\missing.txt", "r", kFileNotFound},
      {"C:\\nodir\\x.txt", "r", kPathNotFound},
      {"C:\\nodir\\x.txt", "w", kPathNotFound},
      {"C:\\nodir\\x.txt", "a", kPathNotFound},
      {"C:\\WINNT", "r", kAccessDenied},
      {"C:\\WINNT", "w", kAccessDenied},
      {"C:\\ro.txt", "w", kAccessDenied},
      {"C:\\ro.txt", "a", kAccessDenied},
      {"C:\\x.txt", "r+", kInvalidParameter},
      {"C:\\x.txt", "x", kInvalidParameter},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(OpenText(c.path, c.mode), nullptr) << c.path << " " << c.mode;
    EXPECT_EQ(LastError(), c.error) << c.path << " " << c.mode;
  }
  EXPECT_EQ(Read("ro.txt"), "keep");
  std::string content;
  EXPECT_FALSE(ReadWholeFile("C:\\missing.txt", &content));
  EXPECT_EQ(LastError(), kFileNotFound);
}

TEST_F(FilesTest, WholeFilesKeepEveryByte) {
  const std::string bytes("a\r\n\0b\n", 6);
  ASSERT_TRUE(ReplaceFile("C:\\WINNT\\data.bin", bytes.data(), bytes.size()));
  std::string content;
  ASSERT_TRUE(ReadWholeFile("c:\\winnt\\DATA.BIN", &content));
  EXPECT_EQ(content, bytes);
  ASSERT_TRUE(ReplaceFile("C:\\WINNT\\data.bin", "", 0));
  ASSERT_TRUE(ReadWholeFile("C:\\WINNT\\data.bin", &content));
  EXPECT_EQ(content, "");
}

}  // namespace
