// The counter provider's Open, Collect and Close over the server's counter block.
#include "counters/vantctrs.h"

#include <cstring>

#include "counters/perf_format.h"
#include "platform/registry.h"
#include "platform/shm.h"

namespace vantctrs {

namespace {

using namespace perfdata;

// A counter block smaller than its layout, or a title index value of the
// wrong kind: the data are not what they must be.
constexpr platform::Status kInvalidData = 13;

struct CounterRow {
  uint32_t relativeIndex;
  uint32_t type;
  int32_t defaultScale;
  uint32_t offset;  // into the counter block
};

// The 21 counters in definition order. Offsets 20, 28 and 36 are each
// published twice: as a rate and as a running total.
constexpr CounterRow kCounters[kNumCounters] = {
    {2, kCounterCounter, -1, 4},   {4, kCounterCounter, -1, 8},   {6, kCounterCounter, -1, 12},
    {8, kCounterCounter, 0, 20},   {10, kCounterRawcount, 0, 20}, {12, kCounterRawcount, 0, 16},
    {14, kCounterCounter, 0, 28},  {16, kCounterRawcount, 0, 28}, {18, kCounterRawcount, 0, 24},
    {20, kCounterCounter, 0, 36},  {22, kCounterRawcount, 0, 36}, {24, kCounterRawcount, 0, 32},
    {26, kCounterCounter, 0, 40},  {28, kCounterCounter, 0, 44},  {30, kCounterCounter, 0, 48},
    {32, kCounterCounter, 0, 52},  {34, kCounterRawcount, 0, 56}, {36, kCounterRawcount, 0, 60},
    {38, kCounterRawcount, 0, 64}, {40, kCounterRawcount, 0, 68}, {42, kCounterRawcount, 0, 72},
};
constexpr uint32_t kObjectRelativeIndex = 0;

static_assert(kObjectTypeLength + kNumCounters * kCounterDefinitionLength ==
              kObjectDefinitionLength);

struct Definition {
  uint8_t bytes[kObjectDefinitionLength];
};

constexpr uint32_t CounterRecord(uint32_t i) {
  return kObjectTypeLength + i * kCounterDefinitionLength;
}

// Writes the title indices: relative plus the loader's first indices.
constexpr void SetTitleIndices(Definition* d, uint32_t firstCounter, uint32_t firstHelp) {
  Put32(d->bytes + kObjNameTitleIndex, kObjectRelativeIndex + firstCounter);
  Put32(d->bytes + kObjHelpTitleIndex, kObjectRelativeIndex + firstHelp);
  for (uint32_t i = 0; i < kNumCounters; ++i) {
    uint8_t* c = d->bytes + CounterRecord(i);
    Put32(c + kCtrNameTitleIndex, kCounters[i].relativeIndex + firstCounter);
    Put32(c + kCtrHelpTitleIndex, kCounters[i].relativeIndex + firstHelp);
  }
}

constexpr Definition BuildDefinition() {
  Definition d{};
  uint8_t* o = d.bytes;
  Put32(o + kObjTotalByteLength, kObjectDataLength);
  Put32(o + kObjDefinitionLength, kObjectDefinitionLength);
  Put32(o + kObjHeaderLength, kObjectTypeLength);
  Put32(o + kObjDetailLevel, kDetailNovice);
  Put32(o + kObjNumCounters, kNumCounters);
  Put32(o + kObjDefaultCounter, 0);
  Put32(o + kObjNumInstances, static_cast<uint32_t>(kNoInstances));
  // Name and help title pointers, code page, PerfTime and PerfFreq stay 0.
  for (uint32_t i = 0; i < kNumCounters; ++i) {
    uint8_t* c = o + CounterRecord(i);
    Put32(c + kCtrByteLength, kCounterDefinitionLength);
    Put32(c + kCtrDefaultScale, static_cast<uint32_t>(kCounters[i].defaultScale));
    Put32(c + kCtrDetailLevel, kDetailNovice);
    Put32(c + kCtrCounterType, kCounters[i].type);
    Put32(c + kCtrCounterSize, 4);
    Put32(c + kCtrCounterOffset, kCounters[i].offset);
  }
  SetTitleIndices(&d, 0, 0);
  return d;
}

// Process-wide provider state. No lock: the performance library calls the
// provider from one thread at a time.
Definition gDefinition = BuildDefinition();
uint32_t gObjectNameIndex = kObjectRelativeIndex;
IndexText gObjectNameText = MakeIndexText(kObjectRelativeIndex);
int gOpenCount = 0;
bool gInitialised = false;
platform::SharedMemoryHandle gMapping = nullptr;
platform::SharedView gView;

void ReleaseBlock() {
  platform::UnmapSharedView(&gView);
  platform::CloseSharedMemory(gMapping);
  gMapping = nullptr;
}

platform::Status ReadIndex(platform::RegKey key, const char* name, uint32_t* value) {
  uint32_t type = 0;
  uint32_t data = 0;
  uint32_t size = sizeof data;
  platform::Status s = platform::RegQueryValue(key, name, &type, &data, &size);
  if (s != platform::kOk) return s;
  if (type != platform::kRegDword || size != sizeof data) return kInvalidData;
  *value = data;  // REG_DWORD is little-endian, as this host
  return platform::kOk;
}

// Compares up to the end of the shorter string.
template <size_t N>
bool SameStart(const WideChar* text, const char16_t (&word)[N]) {
  for (size_t i = 0; i + 1 < N; ++i) {
    if (text[i] == 0) return true;
    if (text[i] != word[i]) return false;
  }
  return true;
}

// Each word is told by its first letter; a list of numbers, the usual
// query, starts with a digit.
inline QueryKind Classify(const WideChar* valueName) {
  if (!valueName) return QueryKind::Global;
  uint32_t c = *valueName;
  if (c - u'0' <= 9) return QueryKind::Items;
  switch (c) {
    case 0: return QueryKind::Global;
    case u'G': return SameStart(valueName, u"Global") ? QueryKind::Global : QueryKind::Items;
    case u'F': return SameStart(valueName, u"Foreign") ? QueryKind::Foreign : QueryKind::Items;
    case u'C': return SameStart(valueName, u"Costly") ? QueryKind::Costly : QueryKind::Items;
  }
  return QueryKind::Items;
}

}  // namespace

QueryKind ClassifyQuery(const WideChar* valueName) { return Classify(valueName); }

IndexText MakeIndexText(uint32_t index) {
  IndexText text;
  WideChar reversed[sizeof text.digits / sizeof text.digits[0]];
  uint32_t n = 0;
  do {
    reversed[n++] = static_cast<WideChar>(u'0' + index % 10);
    index /= 10;
  } while (index != 0);
  text.length = n;
  for (uint32_t i = 0; i < n; ++i) text.digits[i] = reversed[n - 1 - i];
  return text;
}

namespace {

bool IsBlankOrEnd(uint32_t c) { return (c | u' ') == u' '; }

// The token at `p` by the whole rule: characters other than digits before
// its first digit are passed over, then come its digits, and anything else
// after a digit spoils it. Its number is compared as text (leading zeros
// dropped), so one past 32 bits never wraps onto a real index. *end is the
// blank or the end after it.
bool TokenIs(const IndexText& want, const WideChar* p, const WideChar** end) {
  uint32_t c = *p;
  while (!IsBlankOrEnd(c) && c - u'0' > 9) c = *++p;
  const WideChar* start = p;
  while (c - u'0' <= 9) c = *++p;
  bool match = false;
  if (IsBlankOrEnd(c)) {
    size_t length = static_cast<size_t>(p - start);
    while (length > want.length && *start == u'0') ++start, --length;
    match = length == want.length && length > 0;
    for (size_t i = 0; match && i < length; ++i) match = start[i] == want.digits[i];
  }
  while (!IsBlankOrEnd(c)) c = *++p;
  *end = p;
  return match;
}

// The blank or the end after the token whose character p[0] is neither,
// two characters a step.
const WideChar* PastToken(const WideChar* p) {
  for (;;) {
    if (IsBlankOrEnd(p[1])) return p + 1;
    if (IsBlankOrEnd(p[2])) return p + 2;
    p += 2;
  }
}

}  // namespace

// One pass over the list, tokens between blanks. Most are plain numbers
// that start with a digit other than zero: one whose first digit is not the
// index's is passed over without more ado; the others take the whole rule.
bool ListContainsIndexText(const IndexText& want, const WideChar* list) {
  if (!list) return false;
  // Never a zero there but for index 0, which the plain tokens cannot match.
  const uint32_t first = want.digits[0];
  const WideChar* p = list;
  uint32_t c = *p;
  for (;;) {
    if (c - u'1' <= 8) {
      if (c == first) {
        uint32_t i = 1;
        while (i < want.length && p[i] == want.digits[i]) ++i;
        if (!IsBlankOrEnd(p[i])) {
          p = PastToken(p + i);
        } else if (i == want.length) {
          return true;
        } else {
          p += i;
        }
      } else {
        p = PastToken(p);
      }
    } else if (c != u' ' && c != 0) {
      if (TokenIs(want, p, &p)) return true;
    }
    if (*p == 0) return false;
    c = *++p;
  }
}

bool ListContainsIndex(uint32_t index, const WideChar* list) {
  return ListContainsIndexText(MakeIndexText(index), list);
}

const uint8_t* ObjectDefinition() { return gDefinition.bytes; }

}  // namespace vantctrs

using namespace vantctrs;

extern "C" uint32_t OpenVantoriaPerformanceData(const char16_t* /*deviceNames*/) {
  if (gOpenCount > 0) {
    ++gOpenCount;
    return platform::kOk;
  }
  platform::Status s = platform::OpenSharedMemory(kCounterBlockName, false, &gMapping);
  if (s != platform::kOk) {
    gMapping = nullptr;
    return s;
  }
  s = platform::MapSharedView(gMapping, false, &gView);
  if (s == platform::kOk && gView.size < kCounterBlockLength) s = kInvalidData;
  if (s != platform::kOk) {
    ReleaseBlock();
    return s;
  }

  platform::ScopedRegKey key;
  s = platform::RegOpenKey(platform::kHkeyLocalMachine, kPerformanceKey, key.out());
  uint32_t firstCounter = 0;
  uint32_t firstHelp = 0;
  if (s == platform::kOk) {
    s = ReadIndex(key.get(), "First Counter", &firstCounter);
    if (s == platform::kOk) s = ReadIndex(key.get(), "First Help", &firstHelp);
  }
  if (s != platform::kOk) {
    ReleaseBlock();
    return s;
  }
  // From the relative indices every time, so a reopen never shifts twice.
  SetTitleIndices(&gDefinition, firstCounter, firstHelp);
  gObjectNameIndex = kObjectRelativeIndex + firstCounter;
  gObjectNameText = MakeIndexText(gObjectNameIndex);
  gInitialised = true;
  ++gOpenCount;
  return platform::kOk;
}

extern "C" uint32_t CollectVantoriaPerformanceData(const char16_t* valueName, void** data,
                                                   uint32_t* totalBytes,
                                                   uint32_t* numObjectTypes) {
  if (!gInitialised) {
    *totalBytes = 0;
    *numObjectTypes = 0;
    return platform::kOk;
  }
  QueryKind kind = Classify(valueName);
  if (kind == QueryKind::Foreign ||
      (kind == QueryKind::Items && !ListContainsIndexText(gObjectNameText, valueName))) {
    *totalBytes = 0;
    *numObjectTypes = 0;
    return platform::kOk;
  }
  if (*totalBytes < kObjectDataLength) {
    *totalBytes = 0;
    *numObjectTypes = 0;
    return platform::kMoreData;
  }
  uint8_t* out = static_cast<uint8_t*>(*data);
  memcpy(out, gDefinition.bytes, kObjectDefinitionLength);
  memcpy(out + kObjectDefinitionLength, gView.data, kCounterBlockLength);
  *numObjectTypes = 1;
  *data = out + kObjectDataLength;
  *totalBytes = kObjectDataLength;
  return platform::kOk;
}

extern "C" uint32_t CloseVantoriaPerformanceData() {
  // A Close without its Open must not push the count below zero, or no
  // later Close would ever release the block.
  if (gOpenCount <= 0) return platform::kOk;
  if (--gOpenCount == 0) {
    ReleaseBlock();
    gInitialised = false;
  }
  return platform::kOk;
}
