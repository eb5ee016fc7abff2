#include "hosts/quirn/validators.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace quirn {

namespace {

const char* SkipSpace(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Walks a list of entity-tags (#entity-tag, or "*"), handing each opaque
// tag (quotes included) and whether it is weak to `match` until it answers
// true. A list that does not parse matches nothing from where it fails.
template <typename Match>
bool AnyTag(const char* list, Match match) {
  const char* p = list;
  while (true) {
    p = SkipSpace(p);
    while (*p == ',') p = SkipSpace(p + 1);
    if (!*p) return false;
    bool weak = false;
    if (p[0] == 'W' && p[1] == '/') {
      weak = true;
      p += 2;
    }
    if (*p != '"') return false;
    const char* end = strchr(p + 1, '"');
    if (!end) return false;
    if (match(std::string(p, static_cast<size_t>(end - p + 1)), weak)) return true;
    p = SkipSpace(end + 1);
    if (*p && *p != ',') return false;
  }
}

bool IsStar(const char* header) {
  const char* p = SkipSpace(header);
  return *p == '*' && !*SkipSpace(p + 1);
}

// Strong comparison: both strong and the same.
bool StrongMatch(const char* list, const std::string& etag) {
  return AnyTag(list, [&](const std::string& tag, bool weak) { return !weak && tag == etag; });
}

// Weak comparison: the same opaque tag, either weak or not. Our tags are
// strong, so a W/ in front only marks the client's copy.
bool WeakMatch(const char* list, const std::string& etag) {
  return AnyTag(list, [&](const std::string& tag, bool) { return tag == etag; });
}

// Digits into a number; false for none, or more than fits.
bool Number(const char*& p, uint64_t* value) {
  if (!isdigit(static_cast<unsigned char>(*p))) return false;
  uint64_t n = 0;
  for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (n > (UINT64_MAX - digit) / 10) return false;
    n = n * 10 + digit;
  }
  *value = n;
  return true;
}

// One range as written: first-last, first- (last open), or -N (suffix,
// the last N bytes: then last is N).
struct RangeItem {
  bool suffix = false;
  uint64_t first = 0;
  uint64_t last = UINT64_MAX;
};

bool ParseItem(const char*& p, RangeItem* item) {
  if (*p == '-') {
    ++p;
    item->suffix = true;
    return Number(p, &item->last);
  }
  if (!Number(p, &item->first) || *p != '-') return false;
  ++p;
  if (isdigit(static_cast<unsigned char>(*p))) {
    if (!Number(p, &item->last) || item->last < item->first) return false;
  }
  return true;
}

bool IfRangeHolds(const char* ifRange, const Validators& validators, time_t now) {
  const char* p = SkipSpace(ifRange);
  if (*p == '"' || (p[0] == 'W' && p[1] == '/')) {
    // One entity-tag, compared strongly.
    bool one = false;
    bool matched = AnyTag(p, [&](const std::string& tag, bool weak) {
      one = true;
      return !weak && tag == validators.etag;
    });
    return one && matched;
  }
  time_t date = 0;
  // A modification time within the last second may change again unseen:
  // such a date is no strong validator.
  return ParseHttpDate(p, &date) && date == validators.modified && validators.modified + 1 <= now;
}

// `value` in lower-case hexadecimal at `out`; the end. Made by hand: the
// formatting functions cost more than the rest of a document's validators.
char* Hex(unsigned long long value, char* out) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value);
  while (n) *out++ = digits[--n];
  return out;
}

// Two decimal digits of `value` (0-99) at `out`.
char* Two(int value, char* out) {
  *out++ = static_cast<char>('0' + value / 10);
  *out++ = static_cast<char>('0' + value % 10);
  return out;
}

}  // namespace

Validators ValidatorsOf(const struct stat& st) {
  Validators v;
  char tag[4 * 16 + 3 + 2 + 1];
  unsigned long long nanoseconds =
      static_cast<unsigned long long>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<unsigned long long>(st.st_mtim.tv_nsec);
  char* p = tag;
  *p++ = '"';
  p = Hex(static_cast<unsigned long long>(st.st_dev), p);
  *p++ = '-';
  p = Hex(static_cast<unsigned long long>(st.st_ino), p);
  *p++ = '-';
  p = Hex(static_cast<unsigned long long>(st.st_size), p);
  *p++ = '-';
  p = Hex(nanoseconds, p);
  *p++ = '"';
  v.etag.assign(tag, static_cast<size_t>(p - tag));
  v.modified = st.st_mtim.tv_sec;
  v.lastModified = HttpDate(v.modified);
  return v;
}

Precondition EvaluatePreconditions(const Conditions& c, const Validators& v) {
  time_t date = 0;
  if (c.ifMatch) {
    if (!IsStar(c.ifMatch) && !StrongMatch(c.ifMatch, v.etag)) return Precondition::kFailed;
  } else if (c.ifUnmodifiedSince && ParseHttpDate(c.ifUnmodifiedSince, &date)) {
    if (v.modified > date) return Precondition::kFailed;
  }
  if (c.ifNoneMatch) {
    if (IsStar(c.ifNoneMatch) || WeakMatch(c.ifNoneMatch, v.etag)) return Precondition::kNotModified;
  } else if (c.ifModifiedSince && ParseHttpDate(c.ifModifiedSince, &date)) {
    if (v.modified <= date) return Precondition::kNotModified;
  }
  return Precondition::kProceed;
}

ByteRange ChooseRange(const Conditions& c, const Validators& v, uint64_t size, time_t now) {
  ByteRange whole;
  if (!c.range) return whole;
  const char* p = SkipSpace(c.range);
  if (strncasecmp(p, "bytes", 5) != 0) return whole;
  p = SkipSpace(p + 5);
  if (*p != '=') return whole;
  p = SkipSpace(p + 1);
  RangeItem item;
  int count = 0;
  while (true) {
    while (*p == ',') p = SkipSpace(p + 1);
    if (!*p) break;
    RangeItem next;
    if (!ParseItem(p, &next)) return whole;
    if (++count == 1) item = next;
    p = SkipSpace(p);
    if (*p && *p != ',') return whole;
  }
  if (count != 1) return whole;
  if (c.ifRange && !IfRangeHolds(c.ifRange, v, now)) return whole;
  ByteRange part;
  if (item.suffix) {
    // The last N bytes; an empty document has none to give.
    if (size == 0) return whole;
    if (item.last == 0) {
      part.kind = ByteRange::kUnsatisfiable;
      return part;
    }
    part.kind = ByteRange::kPart;
    part.length = item.last < size ? item.last : size;
    part.first = size - part.length;
    return part;
  }
  if (item.first >= size) {
    part.kind = ByteRange::kUnsatisfiable;
    return part;
  }
  uint64_t last = item.last < size ? item.last : size - 1;
  part.kind = ByteRange::kPart;
  part.first = item.first;
  part.length = last - item.first + 1;
  return part;
}

// Arithmetic rather than gmtime_r, which takes the C library's time-zone
// lock on every call: this runs for every document sent.
std::string HttpDate(time_t when) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int64_t seconds = static_cast<int64_t>(when);
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t of = seconds - days * 86400;
  // The civil date of a day count (Howard Hinnant's days_from_civil inverted).
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t day = doy - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  int64_t weekday = ((days % 7) + 7) % 7;
  if (year < 0 || year > 9999) {
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[weekday], static_cast<int>(day),
             kMonths[month - 1], static_cast<long long>(year), static_cast<int>(of / 3600),
             static_cast<int>(of / 60 % 60), static_cast<int>(of % 60));
    return text;
  }
  char text[29];  // "Sun, 06 Nov 1994 08:49:37 GMT"
  char* p = text;
  memcpy(p, kDays[weekday], 3);
  p += 3;
  *p++ = ',';
  *p++ = ' ';
  p = Two(static_cast<int>(day), p);
  *p++ = ' ';
  memcpy(p, kMonths[month - 1], 3);
  p += 3;
  *p++ = ' ';
  p = Two(static_cast<int>(year / 100), p);
  p = Two(static_cast<int>(year % 100), p);
  *p++ = ' ';
  p = Two(static_cast<int>(of / 3600), p);
  *p++ = ':';
  p = Two(static_cast<int>(of / 60 % 60), p);
  *p++ = ':';
  p = Two(static_cast<int>(of % 60), p);
  memcpy(p, " GMT", 4);
  p += 4;
  return std::string(text, static_cast<size_t>(p - text));
}

bool ParseHttpDate(const char* text, time_t* when) {
  static const char* const kForms[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                       "%a %b %e %H:%M:%S %Y"};
  const char* start = SkipSpace(text);
  for (const char* form : kForms) {
    struct tm parsed {};
    const char* end = strptime(start, form, &parsed);
    if (!end || *SkipSpace(end)) continue;
    time_t seconds = timegm(&parsed);
    if (seconds == static_cast<time_t>(-1)) continue;
    *when = seconds;
    return true;
  }
  return false;
}

}  // namespace quirn
