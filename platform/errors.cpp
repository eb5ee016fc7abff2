// The message texts of the result codes.
#include "platform/errors.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32_errno.h"

namespace platform {

namespace {

struct ErrorEntry {
  Status code;
  const char* text;
};

// Short plain sentences of our own, no final period.
constexpr ErrorEntry kTexts[] = {
    {kOk, "The operation succeeded"},
    {kFileNotFound, "There is no file of that name"},
    {kPathNotFound, "A folder on the way to the file does not exist"},
    {kTooManyOpenFiles, "Too many files are open at once"},
    {kAccessDenied, "Permission to do this was refused"},
    {kInvalidHandle, "The handle given is not open"},
    {kNotEnoughMemory, "There is not enough memory left for this"},
    {kBadFormat, "The file is not in a form that can be used"},
    {kNoMoreFiles, "No further files match"},
    {kGenFailure, "The device or file system reported a failure"},
    {kSharingViolation, "Another program is using the file"},
    {kNotSupported, "That operation is not supported here"},
    {kFileExists, "A file of that name is already there"},
    {kInvalidParameter, "A value passed to the call is not valid"},
    {kDiskFull, "The disk has no room left"},
    {kInsufficientBuffer, "The buffer given is too small for the result"},
    {kInvalidName, "The name or path is not written correctly"},
    {kModNotFound, "No module of that name was found"},
    {kProcNotFound, "The module has no entry point of that name"},
    {kDirNotEmpty, "The folder still holds files or folders"},
    {kAlreadyExists, "Something of that name is already there"},
    {193, "The file is not a module that can be loaded"},
    {kFileTooLarge, "The file is larger than this reader accepts"},
    {kEnvVarNotFound, "No environment variable of that name is set"},
    {kFilenameTooLong, "The name or path is longer than allowed"},
    {kMoreData, "There is more data than the buffer holds"},
    {kNoMoreItems, "No further items are left"},
    {kDirectoryName, "The path names a file where a folder is needed"},
    {kRegistryCorrupt, "The registry database is damaged"},
    {kRegistryIoFailed, "The registry could not be read or written"},
    {kRegistryUnreachable, "The registry database cannot be reached"},
    {kServiceRequestTimeout, "The service did not answer in time"},
    {kServiceDoesNotExist, "No service of that name is installed"},
    {kServiceCannotAcceptControl, "The service cannot take that request at the moment"},
    {kServiceNotActive, "The service is not running"},
    {1056, "The service is running already"},
    {kServiceDatabaseDoesNotExist, "The service database is missing"},
    {kServiceExists, "A service of that name is already installed"},
    {kDuplicateServiceName, "Another service already goes by that name"},
    {1460, "The time allowed for the operation ran out"},
    {11001, "No such host is known"},
    {11002, "The name server did not answer in time; try again"},
    {11003, "The name server failed to answer"},
    {kWsaNoData, "The host name is known but has no address of that kind"},
};

// Never destroyed: a failure may be worded from a static destructor.
struct Particulars {
  std::mutex lock;
  Status code = kOk;
  std::string text;
};
Particulars& LastParticulars() {
  static Particulars* particulars = new Particulars;
  return *particulars;
}

}  // namespace

void SetErrorParticulars(Status code, const std::string& particulars) {
  Particulars& last = LastParticulars();
  std::lock_guard<std::mutex> lock(last.lock);
  last.code = particulars.empty() ? kOk : code;
  last.text = particulars;
}

uint32_t FormatErrorText(Status code, char* out, uint32_t size) {
  const char* text = nullptr;
  for (const ErrorEntry& entry : kTexts) {
    if (entry.code == code) text = entry.text;
  }
  char unknown[32];
  if (!text) {
    snprintf(unknown, sizeof unknown, "Unknown error %u", code);
    text = unknown;
  }
  std::string withParticulars;
  if (code != kOk) {
    Particulars& last = LastParticulars();
    std::lock_guard<std::mutex> lock(last.lock);
    if (code == last.code) {
      withParticulars = std::string(text) + ": " + last.text;
      text = withParticulars.c_str();
    }
  }
  size_t length = strlen(text);
  if (out && size > 0) {
    size_t n = length < size ? length : size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
  }
  return static_cast<uint32_t>(length);
}

std::string ErrorText(Status code) {
  std::string text(FormatErrorText(code, nullptr, 0), '\0');
  FormatErrorText(code, text.data(), static_cast<uint32_t>(text.size() + 1));
  return text;
}

std::string ErrorTextAndCode(Status code) {
  return ErrorText(code) + " (error " + std::to_string(code) + ")";
}

}  // namespace platform
