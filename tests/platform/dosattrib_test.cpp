// The user.DOSATTRIB blob in Samba's layouts, byte by byte.
#include "platform/dosattrib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths_testing.h"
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
  info.version = platform::dosattrib::kVersion4;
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

// Hidden, as Samba 4.17 (Debian 12) writes it after "setmode FILE +h": an
// empty text, version 5, level 5, valid-flags 0x11, attribute 0x2 and the
// create time.
const Bytes kSamba417Hidden = {0x00, 0x00, 0x05, 0x00, 0x05, 0x00, 0x00, 0x00,
                               0x11, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                               0x80, 0x3E, 0xD5, 0xDE, 0xB1, 0x9D, 0xD9, 0x01};
constexpr uint64_t kSamba417CreateTime = 0x01D99DB1DED53E80ull;

TEST(DosAttribBlobTest, ReadsAndWritesVersionFiveAsSamba417Does) {
  Info info;
  ASSERT_TRUE(Decode(kSamba417Hidden.data(), kSamba417Hidden.size(), &info));
  EXPECT_EQ(info.version, platform::dosattrib::kVersion5);
  EXPECT_EQ(info.attributes, 0x2u);
  EXPECT_EQ(info.validFlags, 0x11u);
  EXPECT_EQ(info.createTime, kSamba417CreateTime);
  EXPECT_EQ(Encode(info), kSamba417Hidden);
  // A record cut short is not read; the empty text says nothing.
  EXPECT_FALSE(Decode(kSamba417Hidden.data(), kSamba417Hidden.size() - 1, &info));
}

TEST(DosAttribBlobTest, ReadsEveryForm) {
  Info v4;
  v4.version = platform::dosattrib::kVersion4;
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

TEST_F(DosAttribFileTest, AFileWithoutABlobGetsVersionFiveWithItsBirthTime) {
  std::string native = prefix_.DriveC("a.htm");
  prefix_.WriteFile(native, "x");
  ASSERT_TRUE(platform::SetFileAttributes("C:\\a.htm", platform::kAttrHidden));
  struct statx stx;
  ASSERT_EQ(statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx), 0);
  bool born = stx.stx_mask & STATX_BTIME;
  const auto& t = born ? stx.stx_btime : stx.stx_mtime;
  Info expected;
  expected.version = platform::dosattrib::kVersion5;
  expected.attributes = 0x2;
  expected.validFlags = born ? 0x11 : 0x1;
  expected.createTime = platform::dosattrib::NtTimeFromUnix(t.tv_sec, t.tv_nsec);
  EXPECT_EQ(Stored(native), Encode(expected));
}

// What each Samba release wrote is read, and a change of the attributes
// writes the blob back in its own version with its other fields untouched.
TEST_F(DosAttribFileTest, AChangeKeepsTheVersionAndFieldsSambaWrote) {
  std::string native = prefix_.DriveC("old.htm");
  prefix_.WriteFile(native, "x");
  Info v4;
  v4.version = platform::dosattrib::kVersion4;
  v4.attributes = 0x4;
  v4.validFlags = 0x51;
  v4.itime = 77;
  v4.createTime = 88;
  struct Case {
    const char* what;
    Bytes blob;
    uint32_t readAs;
    Bytes afterArchive;  // after SetFileAttributes(hidden | archive)
  } cases[] = {
      {"text only", Text("0x2", false), 0x2, Text("0x22", true)},
      {"version 3", Version3(0x11, 0x21, 0x01D0000000000000ull), 0x21, {}},
      {"version 4", Encode(v4), 0x4, {}},
      {"version 5 (Samba 4.17)", kSamba417Hidden, 0x2, {}},
  };
  // Only the attribute word (and the text that repeats it) changes.
  cases[1].afterArchive = Version3(0x11, 0x22, 0x01D0000000000000ull);
  cases[1].afterArchive[3] = '2';
  Info v4After = v4;
  v4After.attributes = 0x22;
  cases[2].afterArchive = Encode(v4After);
  cases[3].afterArchive = kSamba417Hidden;
  cases[3].afterArchive[12] = 0x22;
  for (const Case& c : cases) {
    ASSERT_EQ(setxattr(native.c_str(), "user.DOSATTRIB", c.blob.data(), c.blob.size(), 0), 0);
    EXPECT_EQ(platform::GetFileAttributes("C:\\OLD.HTM"), c.readAs) << c.what;
    ASSERT_TRUE(platform::SetFileAttributes("C:\\old.htm", platform::kAttrHidden | platform::kAttrArchive));
    EXPECT_EQ(Stored(native), c.afterArchive) << c.what;
    EXPECT_EQ(platform::GetFileAttributes("C:\\old.htm"), 0x22u) << c.what;
  }
}

TEST_F(DosAttribFileTest, AnUnknownVersionIsReadByItsTextAndRewrittenAsVersionFive) {
  std::string native = prefix_.DriveC("new.htm");
  prefix_.WriteFile(native, "x");
  Bytes v9 = Text("0x2", true);
  Append(&v9, {0x09, 0x00, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(setxattr(native.c_str(), "user.DOSATTRIB", v9.data(), v9.size(), 0), 0);
  EXPECT_EQ(platform::GetFileAttributes("C:\\new.htm"), platform::kAttrHidden);
  ASSERT_TRUE(platform::SetFileAttributes("C:\\new.htm", platform::kAttrReadOnly));
  Bytes blob = Stored(native);
  Info info;
  ASSERT_TRUE(Decode(blob.data(), blob.size(), &info));
  EXPECT_EQ(info.version, platform::dosattrib::kVersion5);
  EXPECT_EQ(info.attributes, platform::kAttrReadOnly);
  ASSERT_TRUE(platform::SetFileAttributes("C:\\new.htm", platform::kAttrNormal));
}

TEST_F(DosAttribFileTest, AFolderStoresItsDirectoryBitAsSambaDoes) {
  std::string native = prefix_.DriveC("$QUIRN$.ACL");
  ASSERT_TRUE(platform::CreateDirectory("C:\\$QUIRN$.ACL"));
  ASSERT_TRUE(platform::SetFileAttributes("C:\\$quirn$.acl", platform::kAttrHidden));
  Bytes blob = Stored(native);
  Info info;
  ASSERT_TRUE(Decode(blob.data(), blob.size(), &info));
  EXPECT_EQ(info.attributes, 0x12u);
  EXPECT_EQ(info.version, platform::dosattrib::kVersion5);
}

}  // namespace

namespace {

// The word of an open file, as the server asks it once per request: a
// remembered word never outlives a change of the attribute, by this process
// or another, however soon after the reading it comes.
TEST_F(DosAttribFileTest, AWordRememberedByFileFollowsEveryChange) {
  // Files count as old 20 ms after their last change.
  platform::paths_testing::SetTimestampGrain(20'000'000);
  auto settle = [] { usleep(40'000); };
  std::string native = prefix_.DriveC("doc.htm");
  prefix_.WriteFile(native, "x");
  auto read = [&] {
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    uint32_t word = platform::dosattrib::ReadOpen(fd, native, st);
    close(fd);
    return word;
  };
  for (uint32_t word : {0u, platform::kAttrHidden, platform::kAttrHidden | platform::kAttrSystem, 0u}) {
    SCOPED_TRACE(word);
    if (word) ASSERT_EQ(platform::dosattrib::Write(native, word), platform::kOk);
    else ASSERT_TRUE(removexattr(native.c_str(), "user.DOSATTRIB") == 0 || errno == ENODATA);
    settle();
    EXPECT_EQ(read(), word);
    EXPECT_EQ(read(), word);
  }
  // A file renamed over it is another file.
  std::string other = prefix_.DriveC("other.htm");
  prefix_.WriteFile(other, "y");
  ASSERT_EQ(platform::dosattrib::Write(other, platform::kAttrHidden), platform::kOk);
  ASSERT_EQ(rename(other.c_str(), native.c_str()), 0);
  settle();
  EXPECT_EQ(read(), platform::kAttrHidden);
  platform::paths_testing::SetTimestampGrain(-1);
}

}  // namespace
