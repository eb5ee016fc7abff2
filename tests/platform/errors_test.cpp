// Texts for result codes.
#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace platform;

std::string Text(Status code) {
  char out[256];
  uint32_t n = FormatErrorText(code, out, sizeof out);
  EXPECT_EQ(n, strlen(out)) << code;
  return out;
}

TEST(ErrorsTest, EveryKnownCodeHasItsOwnSentence) {
  const Status codes[] = {
      kOk, kFileNotFound, kPathNotFound, kAccessDenied, kInvalidHandle, kNotEnoughMemory,
      kNoMoreFiles, kFileExists, kInvalidParameter, kInsufficientBuffer, kInvalidName,
      kModNotFound, kProcNotFound, kDirNotEmpty, kAlreadyExists, kFilenameTooLong, kMoreData,
      kNoMoreItems, kNotSupported, kBadFormat, kRegistryCorrupt, kRegistryIoFailed,
      kServiceRequestTimeout, kServiceDoesNotExist, kServiceCannotAcceptControl,
      kServiceNotActive, kServiceDatabaseDoesNotExist, kServiceExists, kDuplicateServiceName,
      kWsaNoData, 193, 203, 1056};
  std::set<std::string> seen;
  for (Status code : codes) {
    std::string text = Text(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.rfind("Unknown error", 0), std::string::npos) << code;
    EXPECT_NE(text.back(), '.') << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code;
    EXPECT_TRUE(seen.insert(text).second) << "same text twice: " << text;
  }
  EXPECT_EQ(Text(kFileNotFound), "There is no file of that name");
  EXPECT_EQ(Text(kServiceNotActive), "The service is not running");
}

TEST(ErrorsTest, UnknownCodesSayTheirNumber) {
  EXPECT_EQ(Text(4242), "Unknown error 4242");
  EXPECT_EQ(Text(0xFFFFFFFFu), "Unknown error 4294967295");
}

TEST(ErrorsTest, CopiesAreBounded) {
  char out[8];
  memset(out, 'x', sizeof out);
  EXPECT_EQ(FormatErrorText(kFileNotFound, out, 5), strlen("There is no file of that name"));
  EXPECT_STREQ(out, "Ther");
  EXPECT_EQ(out[5], 'x');
  EXPECT_EQ(FormatErrorText(4242, out, 1), strlen("Unknown error 4242"));
  EXPECT_STREQ(out, "");
  out[0] = 'k';
  FormatErrorText(kFileNotFound, out, 0);
  EXPECT_EQ(out[0], 'k');
  EXPECT_EQ(FormatErrorText(kFileNotFound, nullptr, 0), strlen("There is no file of that name"));
}

}  // namespace

TEST(ErrorsTest, StringFormIsTheWholeText) {
  EXPECT_EQ(platform::ErrorText(platform::kFileNotFound), "There is no file of that name");
  EXPECT_EQ(platform::ErrorText(4242), "Unknown error 4242");
}
