// Where an enumeration by index goes on: writes to other keys leave its
// position alone (a change by another process then shows after the last
// name seen), a write to the key itself makes the index count from the
// start, and a walk from the last index down gives every name once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/test_prefix.h"

namespace {

using namespace platform;

class RegistryPositionsTest : public ::testing::TestWithParam<testsupport::Registry> {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_REGISTRY(prefix_);
    ASSERT_EQ(RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Walk", key_.out()), kOk);
    for (const char* name : {"B", "D", "F"}) {
      ASSERT_EQ(CreateSubkey(key_.get(), name), kOk);
      ASSERT_EQ(RegSetDword(key_.get(), name, 1), kOk);
    }
    ASSERT_EQ(RegCreateKey(kHkeyLocalMachine, "SOFTWARE\\Other", other_.out()), kOk);
  }
  // Creates `name` below `parent` without keeping it open.
  static Status CreateSubkey(RegKey parent, const std::string& name) {
    ScopedRegKey sub;
    return RegCreateKey(parent, name.c_str(), sub.out());
  }
  std::string Key(uint32_t index) {
    char name[64];
    uint32_t size = sizeof name;
    Status s = RegEnumKey(key_.get(), index, name, &size);
    return s == kOk ? std::string(name) : "status " + std::to_string(s);
  }
  std::string Value(uint32_t index) {
    char name[64];
    uint32_t size = sizeof name;
    Status s = RegEnumValue(key_.get(), index, name, &size, nullptr, nullptr, nullptr);
    return s == kOk ? std::string(name) : "status " + std::to_string(s);
  }
  // Another process adds the subkey and value `name` to SOFTWARE\Walk.
  void AddElsewhere(const std::string& name) {
    std::string reg = prefix_.dir() + "/add.reg";
    prefix_.WriteFile(reg, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Walk\\" + name +
                               "]\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Walk]\r\n\"" + name +
                               "\"=dword:00000002\r\n");
    auto r = testsupport::RunProgram("regtool", {"import", reg});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  testsupport::TempPrefix prefix_{GetParam()};
  ScopedRegKey key_;
  ScopedRegKey other_;
};

INSTANTIATE_FOR_EACH_REGISTRY(RegistryPositionsTest);


TEST_P(RegistryPositionsTest, AWriteToAnotherKeyKeepsThePosition) {
  EXPECT_EQ(Key(0), "B");
  EXPECT_EQ(Value(0), "B");
  AddElsewhere("A");  // sorts first, and is the last value
  ASSERT_EQ(RegSetDword(other_.get(), "Counter", 7), kOk);
  ASSERT_EQ(CreateSubkey(other_.get(), "Sub"), kOk);
  // Still after the last name seen, as for any change by another process.
  EXPECT_EQ(Key(1), "D");
  EXPECT_EQ(Value(1), "D");
  EXPECT_EQ(Key(2), "F");
  EXPECT_EQ(Key(3), "status 259");
  EXPECT_EQ(Value(3), "A");
}

TEST_P(RegistryPositionsTest, AWriteToTheKeyItselfCountsFromTheStart) {
  EXPECT_EQ(Key(0), "B");
  EXPECT_EQ(Value(0), "B");
  ASSERT_EQ(CreateSubkey(key_.get(), "A"), kOk);
  ASSERT_EQ(RegSetDword(key_.get(), "C", 3), kOk);
  EXPECT_EQ(Key(1), "B");  // A, B, D, F: index 1 is B again
  EXPECT_EQ(Value(1), "D");
  EXPECT_EQ(Value(3), "C");  // B, D, F, C in creation order
  // Deleting a key anywhere forgets every position.
  EXPECT_EQ(Key(2), "D");
  AddElsewhere("E");
  ASSERT_EQ(RegDeleteKey(other_.get(), "Nothing"), kFileNotFound);
  ASSERT_EQ(CreateSubkey(other_.get(), "Gone"), kOk);
  ASSERT_EQ(RegDeleteKey(other_.get(), "Gone"), kOk);
  EXPECT_EQ(Key(3), "E");  // A, B, D, E, F counted anew
}

TEST_P(RegistryPositionsTest, AWalkFromTheLastIndexDownGivesEveryNameOnce) {
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(CreateSubkey(key_.get(), "K" + std::to_string(100 + i)), kOk);
    ASSERT_EQ(RegSetDword(key_.get(), ("V" + std::to_string(i)).c_str(), 1), kOk);
  }
  RegKeyInfo info;
  ASSERT_EQ(RegQueryInfo(key_.get(), &info), kOk);
  std::vector<std::string> forward, backward, values, valuesBack;
  for (uint32_t i = 0; i < info.subkeys; ++i) forward.push_back(Key(i));
  for (uint32_t i = info.subkeys; i-- > 0;) backward.insert(backward.begin(), Key(i));
  EXPECT_EQ(backward, forward);
  for (uint32_t i = 0; i < info.values; ++i) values.push_back(Value(i));
  for (uint32_t i = info.values; i-- > 0;) valuesBack.insert(valuesBack.begin(), Value(i));
  EXPECT_EQ(valuesBack, values);
  EXPECT_EQ(forward.front(), "B");
  EXPECT_EQ(forward.back(), "K139");
  EXPECT_EQ(values.back(), "V39");
  // Back and forth around one index.
  EXPECT_EQ(Key(5), forward[5]);
  EXPECT_EQ(Key(4), forward[4]);
  EXPECT_EQ(Key(5), forward[5]);
  EXPECT_EQ(Key(5), forward[5]);
}

}  // namespace
