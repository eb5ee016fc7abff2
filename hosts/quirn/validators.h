// Caching validators and conditional requests (RFC 9110): the ETag and
// Last-Modified of a document, what If-Match, If-None-Match,
// If-Modified-Since and If-Unmodified-Since decide, and which part of the
// document a Range (with its If-Range) asks for. Asked only once the
// request has passed every check, so that a 304 or a 206 tells nothing to
// a client that may not have the document.
#pragma once
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <string>

namespace quirn {

struct Validators {
  std::string etag;          // strong: "identity-size-modification", quoted
  std::string lastModified;  // HTTP-date
  time_t modified = 0;       // seconds
};

// The validators of a document as it was opened (the descriptor's fstat):
// the ETag changes whenever its identity, its size or its modification
// time (to the nanosecond) does.
Validators ValidatorsOf(const struct stat& st);

// The request's conditional headers; null where absent.
struct Conditions {
  const char* ifMatch = nullptr;
  const char* ifNoneMatch = nullptr;
  const char* ifModifiedSince = nullptr;
  const char* ifUnmodifiedSince = nullptr;
  const char* range = nullptr;
  const char* ifRange = nullptr;
};

enum class Precondition {
  kProceed,      // answer as usual
  kNotModified,  // 304
  kFailed,       // 412
};

// The preconditions of a GET or HEAD, in the order RFC 9110 13.2.2 gives:
// If-Match (strong comparison; "*" any), else If-Unmodified-Since; then
// If-None-Match (weak comparison; "*" any) giving 304, else
// If-Modified-Since. A date that does not parse is ignored.
Precondition EvaluatePreconditions(const Conditions& conditions, const Validators& validators);

struct ByteRange {
  enum Kind {
    kWhole,          // 200 with the whole document
    kPart,           // 206: `length` bytes from `first`
    kUnsatisfiable,  // 416
  };
  Kind kind = kWhole;
  uint64_t first = 0;
  uint64_t length = 0;
};

// The part of a document of `size` bytes a GET asks for. No Range, one in
// another unit or one that does not parse, an If-Range that does not hold
// (an entity-tag compared strongly; a date equal to Last-Modified and at
// least a second before `now`), or several ranges: the whole document. One
// range: that part, cut to the document, or unsatisfiable when it starts
// at or past the end.
ByteRange ChooseRange(const Conditions& conditions, const Validators& validators, uint64_t size, time_t now);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(time_t when);
// IMF-fixdate, the obsolete RFC 850 form, or asctime's; false for anything else.
bool ParseHttpDate(const char* text, time_t* when);

}  // namespace quirn
