// The strict reader's duplicate test and slot choice over a table that
// already holds entries, and over many lines: every duplicate found, in
// file order, and each new entry in the first free slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "aclcore/acl_list.h"
#include "aclcore/acl_table.h"
#include "include/bounded.h"
#include "tests/aclcore/acl_fixture.h"

using acltest::RecordedList;
using acltest::WriteAcl;
using testing::ElementsAre;
using testing::Pair;

namespace {

void Fill(AclEditEntry* slot, const char* header, const char* method, const char* user,
          const char* host, const char* realm) {
  CopyBounded(slot->header, header, sizeof slot->header);
  CopyBounded(slot->method, method, sizeof slot->method);
  CopyBounded(slot->user, user, sizeof slot->user);
  CopyBounded(slot->host, host, sizeof slot->host);
  CopyBounded(slot->realm, realm, sizeof slot->realm);
}

TEST(StrictIndex, EntriesAlreadyInTheTableCountAndFreeSlotsFillInOrder) {
  testsupport::TempPrefix prefix;
  AclEntryTable table{};
  ASSERT_TRUE(CreateEntryTable(&table, 4));
  Fill(&table.slots[0], "Allow-user", "GET", "joe", "*", "Default");
  Fill(&table.slots[2], "Reject-user", "*", "ann", "10.*.*.*", "Staff");
  std::string path = WriteAcl(prefix,
                              "Allow-user: GET, bob, *, Default\n"
                              "REJECT-USER: *, ANN, 10.*.*.*, staff\n"
                              "Allow-user: POST, bob, *, Default\n"
                              "Allow-user: HEAD, bob, *, Default\n"
                              "allow-user: get, BOB, *, default\n");
  RecordedList list;
  AclListSink sink = list.sink();
  uint32_t error = 99;
  EXPECT_EQ(ReadAclIntoSink(path.c_str(), &sink, &table, &error), 3);
  EXPECT_THAT(list.lines, ElementsAre(Pair("Allow-user:\tGET, bob, *, Default", 1),
                                      Pair("Allow-user:\tPOST, bob, *, Default", 3),
                                      Pair("Allow-user:\tHEAD, bob, *, Default", 4)));
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(2, "This entry (REJECT-USER:\t*,ANN,10.*.*.*,staff) already exists"),
                          Pair(5, "This entry (allow-user:\tget,BOB,*,default) already exists")));
  EXPECT_EQ(table.count, 8);  // grown once by four
  FreeEntryTable(&table);
}

TEST(StrictIndex, ManyLinesWithTheirDuplicatesAtTheEnd) {
  testsupport::TempPrefix prefix;
  std::string text;
  for (int i = 0; i < 500; ++i) text += "Allow-user: GET, u" + std::to_string(i) + ", *, Default\n";
  text += "allow-user: get, U499, *, DEFAULT\n";
  text += "Allow-user: GET, u0, *, Default\n";
  text += "Allow-user: GET, u500, *, Default\n";
  std::string path = WriteAcl(prefix, text);
  AclEntryTable table{};
  ASSERT_TRUE(CreateEntryTable(&table, kAclTableInitialSlots));
  RecordedList list;
  AclListSink sink = list.sink();
  uint32_t error = 99;
  EXPECT_EQ(ReadAclIntoSink(path.c_str(), &sink, &table, &error), 501);
  EXPECT_THAT(list.warnings,
              ElementsAre(Pair(501, "This entry (allow-user:\tget,U499,*,DEFAULT) already exists"),
                          Pair(502, "This entry (Allow-user:\tGET,u0,*,Default) already exists")));
  ASSERT_EQ(list.lines.size(), 501u);
  for (long i = 0; i < 501; ++i) EXPECT_EQ(list.lines[static_cast<size_t>(i)].second, i);
  FreeEntryTable(&table);
}

}  // namespace
