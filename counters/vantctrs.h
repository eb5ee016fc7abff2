// vantctrs: the performance counter provider of the web server. The
// performance library loads it through the service's Performance key and
// calls its three entry points; it publishes one object with 21 counters,
// copying the server's counter block behind a fixed object definition.
#pragma once
#include <cstdint>

#include "counters/counter_block.h"

namespace vantctrs {

// Strings from the performance library are UTF-16.
using WideChar = char16_t;

constexpr uint32_t kObjectDefinitionLength = 904;  // object record + 21 counter records
constexpr uint32_t kObjectDataLength = kObjectDefinitionLength + kCounterBlockLength;  // 980
constexpr uint32_t kNumCounters = 21;

inline constexpr char kPerformanceKey[] = "SYSTEM\\CurrentControlSet\\Services\\Vantoria\\Performance";

enum class QueryKind { Global = 1, Items = 2, Foreign = 3, Costly = 4 };

// What a request's value name asks for: null or empty, or a prefix match
// either way with "Global", is Global; then "Foreign", then "Costly"; any
// other text is a list of title indices (Items).
QueryKind ClassifyQuery(const WideChar* valueName);

// True when the blank-separated list holds `index`. In an item, characters
// before its first digit are skipped; a non-digit after it (or a number too
// large for 32 bits) makes the item no number. A null list holds nothing.
bool ListContainsIndex(uint32_t index, const WideChar* list);

// An index in decimal, made once so that each Collect only compares text.
struct IndexText {
  WideChar digits[10];
  uint32_t length;
};
IndexText MakeIndexText(uint32_t index);
// As ListContainsIndex for the index `want` spells.
bool ListContainsIndexText(const IndexText& want, const WideChar* list);

// The object definition as Collect copies it: relative title indices until
// an Open, shifted by First Counter and First Help after one.
const uint8_t* ObjectDefinition();

}  // namespace vantctrs

#define VANTCTRS_EXPORT __attribute__((visibility("default")))

extern "C" {

// Attaches to the counter block and reads the title indices; counted, so
// every successful Open needs one Close. `deviceNames` is not used.
// 0, or the error of the step that failed (2: the server is not running or
// the Performance values are missing).
VANTCTRS_EXPORT uint32_t OpenVantoriaPerformanceData(const char16_t* deviceNames);

// Copies the object (980 bytes) to *data when the request asks for it and
// moves *data on; *totalBytes is the room on entry and the bytes written on
// return, *numObjectTypes 0 or 1. 0, or 234 when the room is too small
// (nothing written). No allocation, no system call.
VANTCTRS_EXPORT uint32_t CollectVantoriaPerformanceData(const char16_t* valueName, void** data,
                                                        uint32_t* totalBytes,
                                                        uint32_t* numObjectTypes);

// Undoes one Open; the last one releases the counter block. 0.
VANTCTRS_EXPORT uint32_t CloseVantoriaPerformanceData();
}
