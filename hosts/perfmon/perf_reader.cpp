// Reading and showing what a provider's Collect returns.
#include "hosts/perfmon/perf_reader.h"

#include <strings.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>

#include "counters/perf_format.h"

namespace perfmon {

using namespace perfdata;

namespace {

uint64_t Get64(const uint8_t* at) {
  return static_cast<uint64_t>(Get32(at)) | static_cast<uint64_t>(Get32(at + 4)) << 32;
}

std::string Title(const perflib::TitleTable& table, uint32_t index) {
  auto it = table.find(index);
  return it != table.end() ? it->second : "#" + std::to_string(index);
}

bool IsRate(uint32_t type) { return type == kCounterCounter; }

std::string EscapeHelp(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Sanitize(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (isalnum(u) && u < 128) {
      out += static_cast<char>(tolower(u));
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

}  // namespace

bool ParseObjects(const uint8_t* data, uint32_t size, uint32_t count,
                  std::vector<ObjectSample>* objects, std::string* error) {
  objects->clear();
  error->clear();
  uint32_t at = 0;
  for (uint32_t n = 0; n < count; ++n) {
    std::string which = "object " + std::to_string(n + 1) + ": ";
    if (size - at < kObjectTypeLength) {
      *error = which + "its header goes past the data";
      return false;
    }
    const uint8_t* obj = data + at;
    uint32_t total = Get32(obj + kObjTotalByteLength);
    uint32_t definition = Get32(obj + kObjDefinitionLength);
    uint32_t header = Get32(obj + kObjHeaderLength);
    uint32_t numCounters = Get32(obj + kObjNumCounters);
    int32_t instances = static_cast<int32_t>(Get32(obj + kObjNumInstances));
    if (total > size - at || definition > total || header < kObjectTypeLength ||
        header > definition) {
      *error = which + "its lengths do not fit the data";
      return false;
    }
    if (instances != kNoInstances) {
      *error += which + "has instances, which are not shown; ";
      at += total;
      continue;
    }
    ObjectSample sample;
    sample.nameIndex = Get32(obj + kObjNameTitleIndex);
    sample.helpIndex = Get32(obj + kObjHelpTitleIndex);
    uint32_t blockStart = definition;
    uint32_t blockLength = total - definition;
    uint32_t ctr = header;
    for (uint32_t i = 0; i < numCounters; ++i) {
      std::string counter = which + "counter " + std::to_string(i + 1) + ": ";
      if (definition - ctr < kCounterDefinitionLength) {
        *error = counter + "its definition goes past the object's definitions";
        return false;
      }
      const uint8_t* def = obj + ctr;
      uint32_t length = Get32(def + kCtrByteLength);
      if (length < kCounterDefinitionLength || length > definition - ctr) {
        *error = counter + "its length does not fit";
        return false;
      }
      CounterSample c;
      c.nameIndex = Get32(def + kCtrNameTitleIndex);
      c.helpIndex = Get32(def + kCtrHelpTitleIndex);
      c.type = Get32(def + kCtrCounterType);
      c.size = Get32(def + kCtrCounterSize);
      uint32_t offset = Get32(def + kCtrCounterOffset);
      if ((c.size != 4 && c.size != 8) || offset > blockLength || c.size > blockLength - offset) {
        *error = counter + "its value lies outside the counter block";
        return false;
      }
      const uint8_t* value = obj + blockStart + offset;
      c.value = c.size == 4 ? Get32(value) : Get64(value);
      c.offset = offset;
      sample.counters.push_back(c);
      ctr += length;
    }
    objects->push_back(sample);
    at += total;
  }
  return true;
}

double RatePerSecond(uint64_t before, uint64_t after, uint32_t size, double seconds) {
  if (seconds <= 0) return 0;
  uint64_t delta = after - before;
  if (size == 4) delta &= 0xFFFFFFFFu;
  return static_cast<double>(delta) / seconds;
}

// "Bytes Sent/sec" read once is no rate but the count it is made from:
// "Bytes Sent (total)".
std::string TotalName(const std::string& rateName) {
  std::string name = rateName;
  if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, "/sec") == 0) {
    name.resize(name.size() - 4);
  }
  return name + " (total)";
}

std::string FormatText(const std::vector<ObjectSample>& objects, const Titles& titles,
                       const std::vector<ObjectSample>* previous, double seconds) {
  std::string out;
  char line[1024];
  for (size_t o = 0; o < objects.size(); ++o) {
    const ObjectSample& obj = objects[o];
    const ObjectSample* before = nullptr;
    if (previous) {
      for (const ObjectSample& p : *previous) {
        if (p.nameIndex == obj.nameIndex && p.counters.size() == obj.counters.size()) before = &p;
      }
    }
    std::string objectName = Title(titles.names, obj.nameIndex);
    for (size_t i = 0; i < obj.counters.size(); ++i) {
      const CounterSample& c = obj.counters[i];
      std::string counterName = Title(titles.names, c.nameIndex);
      if (!before && IsRate(c.type)) counterName = TotalName(counterName);
      std::string path = "\\" + objectName + "\\" + counterName;
      if (before && IsRate(c.type)) {
        snprintf(line, sizeof line, "%-48s %16.2f\n", path.c_str(),
                 RatePerSecond(before->counters[i].value, c.value, c.size, seconds));
      } else {
        snprintf(line, sizeof line, "%-48s %16" PRIu64 "\n", path.c_str(), c.value);
      }
      out += line;
    }
  }
  return out;
}

std::string MetricName(const std::string& objectName, const std::string& counterName) {
  std::string counter = counterName;
  if (counter.size() >= 4) {
    std::string tail = counter.substr(counter.size() - 4);
    for (char& ch : tail) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (tail == "/sec") counter.resize(counter.size() - 4);
  }
  std::string name = Sanitize(objectName);
  std::string rest = Sanitize(counter);
  if (!rest.empty()) name += (name.empty() ? "" : "_") + rest;
  if (name.empty() || isdigit(static_cast<unsigned char>(name[0]))) name = "_" + name;
  return name;
}

namespace {

bool StartsWithWord(const std::string& text, const char* word) { return strncasecmp(text.c_str(), word, strlen(word)) == 0; }

// A raw counter that tells how much there is now (or at most was), not how
// often something happened.
bool IsLevel(const std::string& counterName) {
  return StartsWithWord(counterName, "Current ") || StartsWithWord(counterName, "Maximum ");
}

// Whether the object publishes the same value as a rate counter.
bool RateCountsIt(const ObjectSample& obj, const CounterSample& raw) {
  for (const CounterSample& c : obj.counters)
    if (IsRate(c.type) && c.offset == raw.offset && c.size == raw.size) return true;
  return false;
}

}  // namespace

std::string FormatPrometheus(const std::vector<ObjectSample>& objects, const Titles& titles) {
  std::string out;
  std::set<std::string> used;
  for (const ObjectSample& obj : objects) {
    std::string objectName = Title(titles.names, obj.nameIndex);
    for (const CounterSample& c : obj.counters) {
      std::string counterName = Title(titles.names, c.nameIndex);
      bool rate = IsRate(c.type);
      if (!rate && RateCountsIt(obj, c)) continue;
      bool counter = rate || !IsLevel(counterName);
      // "Total Connections" counts connections: connections_total.
      std::string name = MetricName(objectName, counter && StartsWithWord(counterName, "Total ")
                                                    ? counterName.substr(strlen("Total "))
                                                    : counterName);
      if (counter && (name.size() < 6 || name.compare(name.size() - 6, 6, "_total") != 0)) name += "_total";
      if (!used.insert(name).second) {
        name += "_" + std::to_string(c.nameIndex);
        used.insert(name);
      }
      // The provider's help of a rate counter describes the rate; the metric
      // is the count behind it.
      auto help = titles.helps.find(c.helpIndex);
      std::string helpText = help != titles.helps.end() ? help->second : "";
      if (rate) {
        helpText = "Count since the server started; its rate is " + counterName +
                   (helpText.empty() ? "." : ": " + helpText);
      }
      if (!helpText.empty()) out += "# HELP " + name + " " + EscapeHelp(helpText) + "\n";
      out += "# TYPE " + name + (counter ? " counter\n" : " gauge\n");
      out += name + " " + std::to_string(c.value) + "\n";
    }
  }
  return out;
}

std::string FormatExtraText(const std::string& objectName, const std::vector<ExtraCounter>& extras) {
  std::string out;
  char line[1024];
  for (const ExtraCounter& c : extras) {
    std::string path = "\\" + objectName + "\\" + c.name;
    snprintf(line, sizeof line, "%-48s %16" PRIu64 "\n", path.c_str(), c.value);
    out += line;
  }
  return out;
}

std::string FormatExtraPrometheus(const std::string& objectName, const std::vector<ExtraCounter>& extras) {
  std::string out;
  for (const ExtraCounter& c : extras) {
    std::string name = MetricName(objectName, c.name) + "_total";
    if (!c.help.empty()) out += "# HELP " + name + " " + EscapeHelp(c.help) + "\n";
    out += "# TYPE " + name + " counter\n";
    out += name + " " + std::to_string(c.value) + "\n";
  }
  return out;
}

}  // namespace perfmon
