// The user.DOSATTRIB blob in Samba's layouts, byte by byte.
#include "platform/dosattrib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/test_prefix.h"

namespace {

using platform::dosattrib::Decode;
using platform::dosattrib::Encode;
using platform::dosattrib::Info;
using Bytes = std::vector<uint8_t>;

Bytes Text(const char* text, bool withNul) {
  Bytes b(text, text + strlen(text));
  if (withNul) b.push_back(0);
  return b;
}

void Append(Bytes* b, std::initializer_list<uint8_t> more) { b->insert(b->end(), more); }

TEST(DosAttribBlobTest, WritesVersionFourInSambasLayout) {
  Info info;
  info.attributes = 0x22;
  info.validFlags = 0x1;
  info.createTime = 0x01D9A1B2C3D4E5F6ull;
  // "0x22" NUL, pad to even, version 4, level 4, pad to four, then the
  // record: valid-flags, attribute, itime, create time (little-endian).
  Bytes expected = {'0', 'x', '2', '2', 0x00, 0x00,
                    0x04, 0x00, 0x04, 0x00, 0x00, 0x00,
                    0x01, 0x00, 0x00, 0x00,
                    0x22, 0x00, 0x00, 0x00,
                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                    0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0xD9, 0x01};
  EXPECT_EQ(Encode(info), expected);

  // An odd-length text needs no padding before the version, nor after it.
  info.attributes = 0x2;
  info.createTime = 0;
  Bytes shorter = {'0', 'x', '2', 0x00, 0x04, 0x00, 0x04, 0x00,
                   0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  shorter.resize(shorter.size() + 16, 0);
  EXPECT_EQ(Encode(info), shorter);
}

Bytes Version3(uint32_t valid, uint32_t attributes, uint64_t create) {
  Bytes b = Text("0x20", true);
  Append(&b, {0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00});
  auto put = [&b](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(valid, 4);
  put(attributes, 4);
  put(0, 4);       // EA size
  put(1234, 8);    // size
  put(4096, 8);    // allocation size
  put(create, 8);  // create time
  put(0x55, 8);    // change time
  return b;
}

TEST(DosAttribBlobTest, ReadsEveryForm) {
  Info v4;
  v4.attributes = 0x7;
  v4.validFlags = 0x11;
  v4.createTime = 99;
  Bytes v4OtherText = Encode(v4);
  v4OtherText[2] = '1';  // text "0x1", record 0x7
  Bytes v4Cut = v4OtherText;
  v4Cut.resize(v4Cut.size() - 1);
  Bytes levelDiffers = Text("0x2", true);
  Append(&levelDiffers, {0x04, 0x00, 0x03, 0x00});
  levelDiffers.resize(levelDiffers.size() + 44, 0);
  struct Case {
    const char* what;
    Bytes blob;
    bool ok;
    uint32_t attributes;
  } cases[] = {
      {"text only, as written before 3.5", Text("0x22", false), true, 0x22},
      {"text only with its NUL", Text("0x6", true), true, 0x6},
      {"text in capitals", Text("0X1A", false), true, 0x1A},
      {"version 3", Version3(0x11, 0x23, 7), true, 0x23},
      {"version 3 without a valid attribute: the text", Version3(0x10, 0x23, 7), true, 0x20},
      {"version 4", Encode(v4), true, 0x7},
      {"the record wins over the text", v4OtherText, true, 0x7},
      {"cut short record: the text", v4Cut, true, 0x1},
      {"version and level differ: the text", levelDiffers, true, 0x2},
      {"empty", Bytes{}, false, 0},
      {"no hex digits", Text("zz", false), false, 0},
  };
  for (const Case& c : cases) {
    Info info;
    EXPECT_EQ(Decode(c.blob.data(), c.blob.size(), &info), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(info.attributes, c.attributes) << c.what;
    }
  }
  Info info;
  Bytes v3 = Version3(0x11, 0x23, 0x0102030405060708ull);
  ASSERT_TRUE(Decode(v3.data(), v3.size(), &info));
  EXPECT_EQ(info.createTime, 0x0102030405060708ull);
  EXPECT_EQ(info.validFlags, 0x11u);
}

TEST(DosAttribBlobTest, NtTimeCountsFrom1601) {
  EXPECT_EQ(platform::dosattrib::NtTimeFromUnix(0, 0), 116444736000000000ull);
  EXPECT_EQ(platform::dosattrib::NtTimeFromUnix(1, 999), 116444736010000009ull);
}

class DosAttribFileTest : public ::testing::Test {
 protected:
  Bytes Stored(const std::string& native) {
    Bytes b(256);
    ssize_t n = getxattr(native.c_str(), "user.DOSATTRIB", b.data(), b.size());
    if (n < 0) return {};
    b.resize(static_cast<size_t>(n));
    return b;
  }
  testsupport::TempPrefix prefix_;
};

TEST_F(DosAttribFileTest, SetAttributesStoresVersionFourWithTheFilesTime) {
  std::string native = prefix_.DriveC("a.htm");
  prefix_.WriteFile(native, "x");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\a.htm", platform::kAttrHidden));
  struct statx stx;
  ASSERT_EQ(statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx), 0);
  const auto& t = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  Info expected;
  expected.attributes = 0x2;
  expected.validFlags = 0x1;
  expected.createTime = platform::dosattrib::NtTimeFromUnix(t.tv_sec, t.tv_nsec);
  EXPECT_EQ(Stored(native), Encode(expected));
}

TEST_F(DosAttribFileTest, ReadsWhatSambaWroteAndKeepsItsCreateTime) {
  std::string native = prefix_.DriveC("old.htm");
  prefix_.WriteFile(native, "x");
  Bytes text = Text("0x2", false);
  ASSERT_EQ(setxattr(native.c_str(), "user.DOSATTRIB", text.data(), text.size(), 0), 0);
  EXPECT_EQ(platform::GetFileAttributes("C:\\OLD.HTM"), platform::kAttrHidden);

  Bytes v3 = Version3(0x11, 0x21, 0x01D0000000000000ull);
  ASSERT_EQ(setxattr(native.c_str(), "user.DOSATTRIB", v3.data(), v3.size(), 0), 0);
  EXPECT_EQ(platform::GetFileAttributes("C:\\old.htm"), 0x21u);
  ASSERT_TRUE(platform::SetFileAttributes("C:\\old.htm", platform::kAttrNormal));
  Info expected;
  expected.attributes = 0;
  expected.validFlags = 0x11;
  expected.createTime = 0x01D0000000000000ull;
  EXPECT_EQ(Stored(native), Encode(expected));
  EXPECT_EQ(platform::GetFileAttributes("C:\\old.htm"), platform::kAttrNormal);
}

TEST_F(DosAttribFileTest, AFolderStoresItsDirectoryBitAsSambaDoes) {
  std::string native = prefix_.DriveC("$QUIRN$.ACL");
  ASSERT_TRUE(platform::CreateDirectory("C:\\$QUIRN$.ACL"));
  ASSERT_TRUE(platform::SetFileAttributes("C:\\$quirn$.acl", platform::kAttrHidden));
  Bytes blob = Stored(native);
  Info info;
  ASSERT_TRUE(Decode(blob.data(), blob.size(), &info));
  EXPECT_EQ(info.attributes, 0x12u);
  ASSERT_GE(blob.size(), 5u);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 5), std::string("0x12\0", 5));
}

}  // namespace
