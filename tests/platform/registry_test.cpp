// The registry's semantics the system relies on, on each back end.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

// A key created and opened for the test's life.
struct Key {
  ScopedRegKey h;
  explicit Key(const char* path, RegKey root = kHkeyLocalMachine) {
    EXPECT_EQ(kOk, RegCreateKey(root, path, h.out())) << path;
  }
  operator RegKey() const { return h.get(); }
};

std::vector<std::string> Subkeys(RegKey key) {
  std::vector<std::string> names;
  char name[256];
  for (uint32_t i = 0;; ++i) {
    uint32_t size = sizeof name;
    Status st = RegEnumKey(key, i, name, &size);
    if (st != kOk) {
      EXPECT_EQ(kNoMoreItems, st);
      break;
    }
    EXPECT_EQ(std::strlen(name), size);
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> ValueNames(RegKey key) {
  std::vector<std::string> names;
  char name[256];
  for (uint32_t i = 0;; ++i) {
    uint32_t size = sizeof name;
    Status st = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr);
    if (st != kOk) {
      EXPECT_EQ(kNoMoreItems, st);
      break;
    }
    names.emplace_back(name);
  }
  return names;
}

std::string Bytes(RegKey key, const char* name, uint32_t* type) {
  uint32_t size = 0;
  EXPECT_EQ(kOk, RegQueryValue(key, name, type, nullptr, &size));
  std::string data(size, '\0');
  EXPECT_EQ(kOk, RegQueryValue(key, name, type, data.data(), &size));
  data.resize(size);
  return data;
}

// Every rule of the registry, on each back end.
class RegistryTest : public ::testing::TestWithParam<testsupport::Registry> {
 protected:
  void SetUp() override { SKIP_WITHOUT_REGISTRY(prefix_); }
  testsupport::TempPrefix prefix_{GetParam()};
};

INSTANTIATE_FOR_EACH_REGISTRY(RegistryTest);

// What only the file keeps.
class SqliteRegistryTest : public ::testing::Test {
 protected:
  testsupport::TempPrefix prefix_{testsupport::Registry::kSqlite};
};

TEST_P(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  Key k("SOFTWARE\\Vantoria");
  ScopedRegKey again;
  bool created = true;
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "software\\VANTORIA", again.out(), &created));
  EXPECT_FALSE(created);
  again.Reset();
  ScopedRegKey opened;
  ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "Software\\vantoria", opened.out()));
  opened.Reset();
  Key root("");
  EXPECT_EQ(std::vector<std::string>{"SOFTWARE"}, Subkeys(root));

  ASSERT_EQ(kOk, RegSetDword(k, "LogPeriod", 1));
  ASSERT_EQ(kOk, RegSetDword(k, "LOGPERIOD", 2));  // same value, first spelling kept
  uint32_t type = 0;
  EXPECT_EQ(std::string("\2\0\0\0", 4), Bytes(k, "logperiod", &type));
  EXPECT_EQ(kRegDword, type);
  EXPECT_EQ(std::vector<std::string>{"LogPeriod"}, ValueNames(k));
}

TEST_P(RegistryTest, CreateReportsWhetherTheLastKeyIsNew) {
  ScopedRegKey h;
  bool created = false;
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "A\\B\\C", h.out(), &created));
  EXPECT_TRUE(created);
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "A\\B", h.out(), &created));
  EXPECT_FALSE(created);
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "A\\B\\C\\", h.out(), &created));  // trailing backslash
  EXPECT_FALSE(created);
}

TEST_P(RegistryTest, AScopedKeyClosesWhatItHoldsOnceAndMovesWithItsHandle) {
  auto isOpen = [](RegKey key) {
    uint32_t size = 0;
    return RegQueryValue(key, "absent", nullptr, nullptr, &size) != kInvalidHandle;
  };
  RegKey first, second, kept;
  {
    ScopedRegKey scoped;
    ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "Scoped", scoped.out()));
    first = scoped.get();
    ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "Scoped", scoped.out()));  // closes the first
    second = scoped.get();
    ASSERT_NE(first, second);
    EXPECT_FALSE(isOpen(first));
    ScopedRegKey moved(std::move(scoped));
    EXPECT_FALSE(scoped);
    EXPECT_EQ(second, moved.get());
    ScopedRegKey released;
    ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "Scoped", released.out()));
    kept = released.Release();
    EXPECT_TRUE(isOpen(second));
  }
  EXPECT_FALSE(isOpen(second));
  EXPECT_TRUE(isOpen(kept));
  EXPECT_EQ(kOk, RegCloseKey(kept));
}

TEST_P(RegistryTest, InvalidPathsAreRefused) {
  RegKey h;
  for (const char* path : {"\\A", "A\\\\B", "\\"}) {
    EXPECT_EQ(kInvalidParameter, RegCreateKey(kHkeyLocalMachine, path, &h)) << path;
    EXPECT_EQ(kInvalidParameter, RegOpenKey(kHkeyLocalMachine, path, &h)) << path;
  }
}

TEST_P(RegistryTest, SubkeysEnumerateByUpperCasedNameBytewise) {
  Key k("Order");
  for (const char* name : {"b", "_x", "A", "c", "B1", "a0", "Zeta", "[1]"}) {
    Key sub(name, k);
  }
  // Upper-cased: A A0 B B1 C ZETA [1] _X -- '[' (0x5B) and '_' (0x5F) sort
  // after the letters, as they do on the original.
  EXPECT_EQ((std::vector<std::string>{"A", "a0", "b", "B1", "c", "Zeta", "[1]", "_x"}), Subkeys(k));
}

TEST_P(RegistryTest, ValuesEnumerateInCreationOrder) {
  Key k("Values");
  for (const char* name : {"zulu", "alpha", "Mike", ""}) ASSERT_EQ(kOk, RegSetDword(k, name, 1));
  EXPECT_EQ((std::vector<std::string>{"zulu", "alpha", "Mike", ""}), ValueNames(k));
  // Rewriting keeps the position; deleting and recreating moves to the end.
  ASSERT_EQ(kOk, RegSetString(k, "ALPHA", "text"));
  ASSERT_EQ(kOk, RegDeleteValue(k, "zulu"));
  ASSERT_EQ(kOk, RegSetDword(k, "Zulu", 2));
  EXPECT_EQ((std::vector<std::string>{"alpha", "Mike", "", "Zulu"}), ValueNames(k));
}

struct TypeCase {
  const char* label;
  uint32_t type;
  std::string bytes;
};

TEST_P(RegistryTest, EveryTypeKeepsItsBytes) {
  const TypeCase cases[] = {
      {"sz", kRegSz, std::string("C:\\www\0", 7)},
      {"sz without terminator", kRegSz, "abc"},
      {"sz with inner NUL", kRegSz, std::string("a\0b\0", 4)},
      {"empty sz", kRegSz, ""},
      {"expand sz", kRegExpandSz, std::string("%SystemRoot%\\x\0", 15)},
      {"binary", kRegBinary, std::string("\0\1\2\377\0", 5)},
      {"empty binary", kRegBinary, ""},
      {"dword", kRegDword, std::string("\x50\0\0\0", 4)},
      {"short dword", kRegDword, std::string("\x50", 1)},
      {"multi sz", kRegMultiSz, std::string("one\0two\0\0", 9)},
      {"empty multi sz", kRegMultiSz, std::string("\0", 1)},
      {"none", kRegNone, "x"},
      {"other type", 11, std::string("\1\2\3\4\5\6\7\0", 8)},
  };
  Key k("Types");
  for (const auto& c : cases) {
    ASSERT_EQ(kOk, RegSetValue(k, c.label, c.type, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
  }
  for (const auto& c : cases) {
    uint32_t type = 99;
    EXPECT_EQ(c.bytes, Bytes(k, c.label, &type)) << c.label;
    EXPECT_EQ(c.type, type) << c.label;
  }
  // RegSetString counts the terminator; RegSetDword is little-endian.
  ASSERT_EQ(kOk, RegSetString(k, "s", "hi"));
  ASSERT_EQ(kOk, RegSetDword(k, "d", 0x01020304));
  uint32_t type;
  EXPECT_EQ(std::string("hi\0", 3), Bytes(k, "s", &type));
  EXPECT_EQ(std::string("\4\3\2\1", 4), Bytes(k, "d", &type));
}

TEST_P(RegistryTest, QueryValueReportsSizesAndTooSmallBuffers) {
  Key k("Q");
  ASSERT_EQ(kOk, RegSetString(k, "Name", "Vantoria"));  // 9 bytes
  struct {
    uint32_t room;
    Status status;
  } cases[] = {{0, kMoreData}, {8, kMoreData}, {9, kOk}, {64, kOk}};
  for (const auto& c : cases) {
    char buf[64];
    std::memset(buf, '#', sizeof buf);
    uint32_t size = c.room, type = 0;
    EXPECT_EQ(c.status, RegQueryValue(k, "name", &type, buf, &size)) << c.room;
    EXPECT_EQ(9u, size) << c.room;
    if (c.status == kOk) {
      EXPECT_STREQ("Vantoria", buf);
      EXPECT_EQ(kRegSz, type);
    } else {
      EXPECT_EQ('#', buf[0]) << "nothing copied when it does not fit";
    }
  }
  uint32_t size = 0, type = 0;
  EXPECT_EQ(kOk, RegQueryValue(k, "Name", &type, nullptr, &size));  // size only
  EXPECT_EQ(9u, size);
  EXPECT_EQ(kOk, RegQueryValue(k, "Name", nullptr, nullptr, nullptr));
  EXPECT_EQ(kFileNotFound, RegQueryValue(k, "Missing", &type, nullptr, &size));
  EXPECT_EQ(kFileNotFound, RegQueryValue(k, nullptr, &type, nullptr, &size));  // no default
}

TEST_P(RegistryTest, EnumKeyNameBuffersAndEnd) {
  Key k("E");
  Key sub("Alpha", k);  // 5 characters
  struct {
    uint32_t room;
    Status status;
    uint32_t sizeAfter;
  } cases[] = {{0, kMoreData, 6}, {5, kMoreData, 6}, {6, kOk, 5}, {100, kOk, 5}};
  for (const auto& c : cases) {
    char name[100] = "#";
    uint32_t size = c.room;
    EXPECT_EQ(c.status, RegEnumKey(k, 0, name, &size)) << c.room;
    EXPECT_EQ(c.sizeAfter, size) << c.room;
    EXPECT_STREQ(c.status == kOk ? "Alpha" : "#", name) << c.room;
  }
  char name[100];
  uint32_t size = sizeof name;
  EXPECT_EQ(kNoMoreItems, RegEnumKey(k, 1, name, &size));
  size = sizeof name;
  EXPECT_EQ(kNoMoreItems, RegEnumKey(k, 1000, name, &size));
  size = sizeof name;
  EXPECT_EQ(kNoMoreItems, RegEnumKey(sub, 0, name, &size));
}

TEST_P(RegistryTest, EnumValueNameAndDataBuffersAndEnd) {
  Key k("V");
  ASSERT_EQ(kOk, RegSetString(k, "Path", "C:\\www"));  // name 4, data 7
  struct {
    uint32_t nameRoom, dataRoom;
    Status status;
    uint32_t nameAfter, dataAfter;
    const char* nameText;
  } cases[] = {
      {4, 64, kMoreData, 5, 7, ""},     // name does not fit
      {5, 6, kMoreData, 4, 7, "Path"},  // data does not fit: name still given
      {5, 7, kOk, 4, 7, "Path"},
  };
  for (const auto& c : cases) {
    char name[64] = "";
    char data[64] = "";
    uint32_t nameSize = c.nameRoom, dataSize = c.dataRoom, type = 0;
    EXPECT_EQ(c.status, RegEnumValue(k, 0, name, &nameSize, &type, data, &dataSize)) << c.nameRoom;
    EXPECT_EQ(c.nameAfter, nameSize) << c.nameRoom;
    EXPECT_EQ(c.dataAfter, dataSize) << c.nameRoom;
    EXPECT_STREQ(c.nameText, name);
    EXPECT_STREQ(c.status == kOk ? "C:\\www" : "", data);
  }
  char name[64];
  uint32_t nameSize = sizeof name, dataSize = 0;
  EXPECT_EQ(kOk, RegEnumValue(k, 0, name, &nameSize, nullptr, nullptr, &dataSize));
  EXPECT_EQ(7u, dataSize);
  nameSize = sizeof name;
  EXPECT_EQ(kNoMoreItems, RegEnumValue(k, 1, name, &nameSize, nullptr, nullptr, nullptr));
}

TEST_P(RegistryTest, EnumerationIndexCountsFromTheStartAfterAChange) {
  Key k("Shift");
  for (const char* n : {"a", "b", "c", "d"}) Key sub(n, k);
  char name[16];
  uint32_t size = sizeof name;
  ASSERT_EQ(kOk, RegEnumKey(k, 0, name, &size));
  size = sizeof name;
  ASSERT_EQ(kOk, RegEnumKey(k, 1, name, &size));
  EXPECT_STREQ("b", name);
  ASSERT_EQ(kOk, RegDeleteKey(k, "a"));
  size = sizeof name;
  ASSERT_EQ(kOk, RegEnumKey(k, 2, name, &size));
  EXPECT_STREQ("d", name);  // b c d: index 2 is d
  size = sizeof name;
  ASSERT_EQ(kOk, RegEnumKey(k, 0, name, &size));  // going back
  EXPECT_STREQ("b", name);
  // Same for values.
  for (const char* n : {"v1", "v2", "v3"}) ASSERT_EQ(kOk, RegSetDword(k, n, 0));
  size = sizeof name;
  ASSERT_EQ(kOk, RegEnumValue(k, 1, name, &size, nullptr, nullptr, nullptr));
  EXPECT_STREQ("v2", name);
  ASSERT_EQ(kOk, RegDeleteValue(k, "v1"));
  size = sizeof name;
  ASSERT_EQ(kOk, RegEnumValue(k, 1, name, &size, nullptr, nullptr, nullptr));
  EXPECT_STREQ("v3", name);
}

TEST_P(RegistryTest, MissingKeysAndValues) {
  Key k("Present");
  RegKey h;
  EXPECT_EQ(kFileNotFound, RegOpenKey(kHkeyLocalMachine, "Absent", &h));
  EXPECT_EQ(kFileNotFound, RegOpenKey(kHkeyLocalMachine, "Present\\Absent\\Deeper", &h));
  EXPECT_EQ(kFileNotFound, RegDeleteKey(kHkeyLocalMachine, "Absent"));
  EXPECT_EQ(kFileNotFound, RegDeleteTree(kHkeyLocalMachine, "Absent"));
  EXPECT_EQ(kFileNotFound, RegDeleteValue(k, "Absent"));
  // The other roots are separate trees.
  EXPECT_EQ(kFileNotFound, RegOpenKey(kHkeyCurrentUser, "Present", &h));
}

TEST_P(RegistryTest, DeletingAKeyWithSubkeysIsRefused) {
  Key parent("Parent");
  { Key child("Child", parent); }
  ASSERT_EQ(kOk, RegSetDword(parent, "v", 1));
  EXPECT_EQ(kAccessDenied, RegDeleteKey(kHkeyLocalMachine, "Parent"));
  ScopedRegKey h;
  EXPECT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "Parent\\Child", h.out()));
  h.Reset();
  ASSERT_EQ(kOk, RegDeleteKey(parent, "Child"));
  ASSERT_EQ(kOk, RegDeleteKey(kHkeyLocalMachine, "parent"));
  // Its values went with it.
  Key again("Parent");
  EXPECT_TRUE(ValueNames(again).empty());
  EXPECT_EQ(kAccessDenied, RegDeleteKey(kHkeyLocalMachine, ""));  // a root stays
}

TEST_P(RegistryTest, DeleteTreeRemovesEverythingBelow) {
  {
    Key a("T\\A\\B\\C");
    ASSERT_EQ(kOk, RegSetDword(a, "deep", 1));
  }
  Key t("T");
  ASSERT_EQ(kOk, RegSetDword(t, "top", 1));
  ASSERT_EQ(kOk, RegDeleteTree(t, "A"));
  EXPECT_TRUE(Subkeys(t).empty());
  EXPECT_EQ(std::vector<std::string>{"top"}, ValueNames(t));
  // With no subkey it empties the key and keeps it.
  { Key b("X", t); }
  ASSERT_EQ(kOk, RegDeleteTree(t, nullptr));
  EXPECT_TRUE(Subkeys(t).empty());
  EXPECT_TRUE(ValueNames(t).empty());
  ScopedRegKey h;
  ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "T", h.out()));
}

TEST_P(RegistryTest, HandleOfADeletedKeyGives1018) {
  Key doomed("Doomed");
  ASSERT_EQ(kOk, RegDeleteKey(kHkeyLocalMachine, "Doomed"));
  char name[16];
  uint32_t size = sizeof name, type;
  RegKey h;
  RegKeyInfo info;
  EXPECT_EQ(kKeyDeleted, RegQueryValue(doomed, "x", &type, nullptr, &size));
  EXPECT_EQ(kKeyDeleted, RegSetDword(doomed, "x", 1));
  EXPECT_EQ(kKeyDeleted, RegDeleteValue(doomed, "x"));
  EXPECT_EQ(kKeyDeleted, RegCreateKey(doomed, "Child", &h));
  EXPECT_EQ(kKeyDeleted, RegOpenKey(doomed, "Child", &h));
  EXPECT_EQ(kKeyDeleted, RegOpenKey(doomed, nullptr, &h));
  EXPECT_EQ(kKeyDeleted, RegEnumKey(doomed, 0, name, &size));
  size = sizeof name;
  EXPECT_EQ(kKeyDeleted, RegEnumValue(doomed, 0, name, &size, nullptr, nullptr, nullptr));
  EXPECT_EQ(kKeyDeleted, RegQueryInfo(doomed, &info));
  // Nothing was left behind under the dead key, and a new key of that name
  // is a different key.
  Key reborn("Doomed");
  EXPECT_TRUE(Subkeys(reborn).empty());
  EXPECT_EQ(kKeyDeleted, RegSetDword(doomed, "x", 1));
}

TEST_P(RegistryTest, HandlesOpenCloseAndReset) {
  RegKey h, same;
  ASSERT_EQ(kOk, RegCreateKey(kHkeyLocalMachine, "H", &h));
  ASSERT_EQ(kOk, RegOpenKey(h, "", &same));  // the same key anew
  EXPECT_NE(h, same);
  ASSERT_EQ(kOk, RegSetDword(same, "v", 7));
  uint32_t type;
  EXPECT_EQ(std::string("\7\0\0\0", 4), Bytes(h, "v", &type));
  EXPECT_EQ(kOk, RegCloseKey(same));
  EXPECT_EQ(kInvalidHandle, RegCloseKey(same));
  EXPECT_EQ(kOk, RegCloseKey(kHkeyLocalMachine));  // a root: no-op
  EXPECT_EQ(kInvalidHandle, RegCloseKey(12345678));
  EXPECT_EQ(kInvalidHandle, RegSetDword(12345678, "v", 1));
  RegResetConnection();
  EXPECT_EQ(kInvalidHandle, RegSetDword(h, "v", 1));  // dropped with the connection
  EXPECT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "H", &h));  // the data stays
  RegCloseKey(h);
}

TEST_P(RegistryTest, QueryInfoCountsAndMaxima) {
  Key k("Info");
  { Key a("Short", k); }
  { Key b("LongerName", k); }
  ASSERT_EQ(kOk, RegSetString(k, "ValueName", "12345678901"));  // 12 bytes
  ASSERT_EQ(kOk, RegSetDword(k, "", 1));
  RegKeyInfo info;
  ASSERT_EQ(kOk, RegQueryInfo(k, &info));
  EXPECT_EQ(2u, info.subkeys);
  EXPECT_EQ(2u, info.values);
  EXPECT_EQ(10u, info.maxSubkeyLength);
  EXPECT_EQ(9u, info.maxValueNameLength);
  EXPECT_EQ(12u, info.maxValueSize);
  Key empty("Empty");
  ASSERT_EQ(kOk, RegQueryInfo(empty, &info));
  EXPECT_EQ(0u, info.subkeys + info.values + info.maxSubkeyLength + info.maxValueNameLength +
                    info.maxValueSize);
}

TEST(RegistryRoots, Names) {
  struct {
    const char* name;
    bool known;
    RegKey root;
  } cases[] = {
      {"HKEY_LOCAL_MACHINE", true, kHkeyLocalMachine}, {"hkey_classes_root", true, kHkeyClassesRoot},
      {"HKEY_CURRENT_USER", true, kHkeyCurrentUser},   {"HKLM", true, kHkeyLocalMachine},
      {"HKCR", true, kHkeyClassesRoot},                {"HKCU", true, kHkeyCurrentUser},
      {"HKEY_USERS", false, 0},                        {"", false, 0},
      {"HKEY_LOCAL_MACHINE\\X", false, 0},
  };
  for (const auto& c : cases) {
    RegKey root = 0;
    EXPECT_EQ(c.known, RegRootFromName(c.name, &root)) << c.name;
    EXPECT_EQ(c.root, root) << c.name;
  }
  EXPECT_FALSE(RegRootFromName(nullptr, nullptr));
  EXPECT_STREQ("HKEY_LOCAL_MACHINE", RegRootName(kHkeyLocalMachine));
  EXPECT_STREQ("HKEY_CLASSES_ROOT", RegRootName(kHkeyClassesRoot));
  EXPECT_STREQ("HKEY_CURRENT_USER", RegRootName(kHkeyCurrentUser));
  EXPECT_EQ(nullptr, RegRootName(5));
}

struct TxContext {
  bool result;
};

bool WriteTwo(void* context) {
  ScopedRegKey h;
  if (RegCreateKey(kHkeyLocalMachine, "Tx\\Inner", h.out()) != kOk) return false;
  RegSetDword(h.get(), "one", 1);
  RegSetDword(h.get(), "two", 2);
  return static_cast<TxContext*>(context)->result;
}

TEST_P(RegistryTest, TransactionCommitsAllOrNothing) {
  TxContext refuse{false};
  EXPECT_FALSE(RegTransaction(WriteTwo, &refuse));
  ScopedRegKey h;
  EXPECT_EQ(kFileNotFound, RegOpenKey(kHkeyLocalMachine, "Tx", h.out()));
  TxContext accept{true};
  EXPECT_TRUE(RegTransaction(WriteTwo, &accept));
  ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "Tx\\Inner", h.out()));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), ValueNames(h.get()));
}

struct SnapshotContext {
  const testsupport::TempPrefix* prefix = nullptr;
  std::string inside, afterOtherWrite;
  Status write = kOk;
  bool nestedTx = true;
  int toolStatus = -1;
};

std::string ReadS(const char* path, const char* name) {
  RegKey h;
  if (RegOpenKey(kHkeyLocalMachine, path, &h) != kOk) return "<no key>";
  ScopedRegKey closer(h);
  char buf[64] = "";
  uint32_t size = sizeof buf;
  Status st = RegQueryValue(h, name, nullptr, buf, &size);
  return st == kOk ? buf : "<" + std::to_string(st) + ">";
}

bool NoTx(void*) { return true; }

bool InSnapshot(void* context) {
  auto* c = static_cast<SnapshotContext*>(context);
  c->inside = ReadS("Snap", "v");
  RegKey h;
  c->write = RegCreateKey(kHkeyLocalMachine, "Snap\\New", &h);
  c->nestedTx = RegTransaction(NoTx, nullptr);
  // Another process changes the value meanwhile; the snapshot does not move.
  std::string reg = c->prefix->dir() + "/change.reg";
  c->prefix->WriteFile(reg, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Snap]\r\n\"v\"=\"new\"\r\n");
  c->toolStatus = testsupport::RunProgram("regtool", {"import", reg}).status;
  c->afterOtherWrite = ReadS("Snap", "v");
  return true;
}

TEST_P(RegistryTest, ReadSnapshotIsStableAndReadOnly) {
  {
    Key k("Snap");
    ASSERT_EQ(kOk, RegSetString(k, "v", "old"));
  }
  SnapshotContext c;
  c.prefix = &prefix_;
  EXPECT_TRUE(RegReadSnapshot(InSnapshot, &c));
  EXPECT_EQ("old", c.inside);
  EXPECT_EQ(kAccessDenied, c.write);
  EXPECT_FALSE(c.nestedTx);
  EXPECT_EQ(0, c.toolStatus);
  EXPECT_EQ("old", c.afterOtherWrite);
  EXPECT_EQ("new", ReadS("Snap", "v"));
  EXPECT_EQ("<no key>", ReadS("Snap\\New", "v"));
}

TEST_F(SqliteRegistryTest, DatabaseIsWalInThePrefix) {
  Key k("Touch");
  std::string path = prefix_.dir() + "/registry.db";
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
  EXPECT_STREQ("wal", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_F(SqliteRegistryTest, DatabaseIsReadableByItsOwnerOnly) {
  mode_t previous = umask(0);  // whatever the caller's umask
  platform::RegResetConnection();
  for (const char* file : {"/registry.db", "/registry.db-wal", "/registry.db-shm"})
    unlink((prefix_.dir() + file).c_str());
  Key k("Touch");
  umask(previous);
  struct stat st;
  ASSERT_EQ(0, stat((prefix_.dir() + "/registry.db").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SqliteRegistryTest, ADatabaseOthersCanReadIsTightenedWithAWarning) {
  Key k("Touch");
  platform::RegResetConnection();  // the log and its index stay
  const char* files[] = {"/registry.db", "/registry.db-wal", "/registry.db-shm"};
  for (const char* file : files) ASSERT_EQ(0, chmod((prefix_.dir() + file).c_str(), 0644)) << file;
  auto run = testsupport::RunProgram("regtool", {"list", "HKLM"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("registry.db was readable by other users (mode 0644); its mode is now 0600"),
            std::string::npos)
      << run.err;
  for (const char* file : files) {
    struct stat st;
    ASSERT_EQ(0, stat((prefix_.dir() + file).c_str(), &st)) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
  // Said once: the next run finds nothing to change.
  run = testsupport::RunProgram("regtool", {"list", "HKLM"});
  EXPECT_EQ(run.err, "");
}

TEST_P(RegistryTest, PrefixChangeOpensTheOtherDatabase) {
  { Key k("OnlyInFirst"); }
  ScopedRegKey h;
  {
    testsupport::TempPrefix second(GetParam());
    EXPECT_EQ(kFileNotFound, RegOpenKey(kHkeyLocalMachine, "OnlyInFirst", h.out()));
    Key k("OnlyInSecond");
  }
  EXPECT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "OnlyInFirst", h.out()));
  EXPECT_EQ(kFileNotFound, RegOpenKey(kHkeyLocalMachine, "OnlyInSecond", h.out()));
}

// Two processes writing at once, each value its own transaction, making the
// same keys: none lost, none failed.
TEST_P(RegistryTest, ConcurrentProcessesLoseNoWrites) {
  constexpr int kPerWriter = 200;
  { Key k("Shared"); }
  RegResetConnection();  // no connection may cross the fork
  pid_t pids[2];
  for (int w = 0; w < 2; ++w) {
    pids[w] = fork();
    ASSERT_GE(pids[w], 0);
    if (pids[w] == 0) {
      RegKey h;
      int failures = RegOpenKey(kHkeyLocalMachine, "Shared", &h) == kOk ? 0 : 1;
      for (int i = 0; i < kPerWriter && !failures; ++i) {
        std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        if (RegSetDword(h, name.c_str(), static_cast<uint32_t>(i)) != kOk) ++failures;
        // Both make the same key at the same time: one makes it, the other
        // finds it.
        ScopedRegKey same;
        std::string key = "Same" + std::to_string(i);
        if (RegCreateKey(h, key.c_str(), same.out()) != kOk ||
            RegSetDword(same.get(), name.c_str(), 1) != kOk) {
          ++failures;
        }
      }
      _exit(failures ? 1 : 0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ScopedRegKey h;
  ASSERT_EQ(kOk, RegOpenKey(kHkeyLocalMachine, "Shared", h.out()));
  RegKeyInfo info;
  ASSERT_EQ(kOk, RegQueryInfo(h.get(), &info));
  EXPECT_EQ(2u * kPerWriter, info.values);
  std::vector<std::string> names = ValueNames(h.get());
  EXPECT_EQ(2u * kPerWriter, std::set<std::string>(names.begin(), names.end()).size());
  EXPECT_EQ(static_cast<uint32_t>(kPerWriter), info.subkeys);
  ScopedRegKey last;
  ASSERT_EQ(kOk, RegOpenKey(h.get(), ("Same" + std::to_string(kPerWriter - 1)).c_str(), last.out()));
  EXPECT_EQ(2u, ValueNames(last.get()).size());
}

TEST_P(RegistryTest, HandlesWorkFromSeveralThreads) {
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      RegKey h;
      std::string path = "Threads\\T" + std::to_string(t);
      if (RegCreateKey(kHkeyLocalMachine, path.c_str(), &h) != kOk) {
        ++failures[t];
        return;
      }
      ScopedRegKey closer(h);
      for (int i = 0; i < kEach; ++i) {
        std::string name = "v" + std::to_string(i);
        uint32_t value = 0, size = sizeof value;
        if (RegSetDword(h, name.c_str(), static_cast<uint32_t>(i)) != kOk ||
            RegQueryValue(h, name.c_str(), nullptr, &value, &size) != kOk ||
            value != static_cast<uint32_t>(i)) {
          ++failures[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, failures[t]) << t;
  Key k("Threads");
  EXPECT_EQ(static_cast<size_t>(kThreads), Subkeys(k).size());
}

}  // namespace
