// Result codes of the platform stand-in: the numbers the system's callers
// compare against, and the thread's last error for calls that answer with a
// plain success flag.
#pragma once
#include <cstdint>

namespace platform {

using Status = uint32_t;

constexpr Status kOk = 0;
constexpr Status kFileNotFound = 2;      // also: registry key or value absent
constexpr Status kPathNotFound = 3;
constexpr Status kAccessDenied = 5;
constexpr Status kInvalidHandle = 6;
constexpr Status kNotEnoughMemory = 8;
constexpr Status kNoMoreFiles = 18;
constexpr Status kFileExists = 80;
constexpr Status kInvalidParameter = 87;
constexpr Status kInsufficientBuffer = 122;
constexpr Status kInvalidName = 123;
constexpr Status kModNotFound = 126;
constexpr Status kProcNotFound = 127;
constexpr Status kDirNotEmpty = 145;
constexpr Status kAlreadyExists = 183;
constexpr Status kFilenameTooLong = 206;
constexpr Status kFileTooLarge = 223;    // larger than the reader's bound
constexpr Status kMoreData = 234;
constexpr Status kDirectoryName = 267;   // a file where the path names a directory
constexpr Status kNoMoreItems = 259;
constexpr Status kNotSupported = 50;
constexpr Status kBadFormat = 11;
constexpr Status kRegistryCorrupt = 1015;
constexpr Status kRegistryIoFailed = 1016;
// The registry's database (a server shared by several nodes) cannot be
// reached; its text carries the host and the server's words.
constexpr Status kRegistryUnreachable = 1231;
constexpr Status kServiceRequestTimeout = 1053;
constexpr Status kServiceDoesNotExist = 1060;
constexpr Status kServiceCannotAcceptControl = 1061;
constexpr Status kServiceNotActive = 1062;
constexpr Status kServiceDatabaseDoesNotExist = 1065;
constexpr Status kServiceExists = 1073;
constexpr Status kDuplicateServiceName = 1078;
constexpr Status kWsaNoData = 11004;

// The calling thread's last error, as set by calls that return a flag or a
// sentinel (an attribute query's 0xFFFFFFFF, a false). Never reset on success
// unless a call says so.
Status LastError();
void SetLastError(Status code);

}  // namespace platform
