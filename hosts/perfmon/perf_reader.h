// Reading the performance data a provider's Collect returns, and showing it:
// as lines by counter name, or in the Prometheus text exposition format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/lodctr/perflib.h"

namespace perfmon {

struct CounterSample {
  uint32_t nameIndex = 0;
  uint32_t helpIndex = 0;
  uint32_t type = 0;
  uint32_t size = 0;  // 4 or 8 bytes
  uint32_t offset = 0;  // in the counter block
  uint64_t value = 0;
};

struct ObjectSample {
  uint32_t nameIndex = 0;
  uint32_t helpIndex = 0;
  std::vector<CounterSample> counters;
};

// Walks `count` objects in `size` bytes. Every length and offset is checked
// against the data; false with *error telling what is wrong. Objects with
// instances are not read (none of this system's providers has them) and
// are skipped with a note in *error.
bool ParseObjects(const uint8_t* data, uint32_t size, uint32_t count,
                  std::vector<ObjectSample>* objects, std::string* error);

// The per-second rate of a counter that went from `before` to `after` in
// `seconds`; a 4-byte counter that passed 2^32 in between wraps.
double RatePerSecond(uint64_t before, uint64_t after, uint32_t size, double seconds);

struct Titles {
  perflib::TitleTable names;
  perflib::TitleTable helps;
};

// "\Object\Counter   value" lines. With `previous` (the sample taken
// `seconds` earlier) rate counters show their rate per second; without,
// every counter shows its raw value, a rate counter as the total it counts
// ("Bytes Sent (total)" for "Bytes Sent/sec").
std::string FormatText(const std::vector<ObjectSample>& objects, const Titles& titles,
                       const std::vector<ObjectSample>* previous, double seconds);

// Raw values as Prometheus metrics, named after the object and the counter,
// each value of the counter block once, in the exposition's conventions:
// what only grows is a counter named with "_total" (a rate counter's count,
// its help saying so, and the raw counts such as "Total Connections" or
// "Not Found Errors"); a level ("Current ...", "Maximum ...") is a gauge. A
// raw count of the value a rate counter counts already is left out.
std::string FormatPrometheus(const std::vector<ObjectSample>& objects, const Titles& titles);

// Counters a server keeps beside its provider's object (which has no place
// for them): raw totals, shown after the provider's counters.
struct ExtraCounter {
  std::string name;  // "Connections Refused"
  std::string help;
  uint64_t value = 0;
};
// As FormatText's raw lines, under `objectName`.
std::string FormatExtraText(const std::string& objectName, const std::vector<ExtraCounter>& extras);
// As Prometheus counters ("_total").
std::string FormatExtraPrometheus(const std::string& objectName, const std::vector<ExtraCounter>& extras);

// "Bytes Sent/sec" of "Vantoria Server" -> "vantoria_server_bytes_sent".
std::string MetricName(const std::string& objectName, const std::string& counterName);

}  // namespace perfmon
