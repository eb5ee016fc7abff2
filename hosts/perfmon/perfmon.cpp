// perfmon: a performance data consumer. It does what the system's
// performance library does for a service's counters: reads the Performance
// key, loads the provider it names, opens it, collects, closes it; and
// shows the counters by the names the counter loader keeps.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "counters/counter_block.h"
#include "hosts/lodctr/perflib.h"
#include "hosts/perfmon/perf_reader.h"
#include "hosts/textview/announced_window.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/shm.h"
#include "tools/cli/cli.h"

namespace {

constexpr char kUsage[] =
    "Usage: perfmon [OPTION]...\n"
    "Loads a service's performance counter provider through its Performance key\n"
    "(HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SERVICE\\Performance,\n"
    "values \"Library\", \"Open\", \"Collect\" and \"Close\"), as the performance\n"
    "library does, and prints each counter by name.\n"
    "\n"
    "Without --interval it prints one sample of raw values: a rate counter\n"
    "(\"/sec\") shows the total its rate is computed from, named so (\"Bytes\n"
    "Sent (total)\"). With --interval it prints a sample every N seconds, rate\n"
    "counters as their rate per second over the interval.\n"
    "\n"
    "  --service NAME   the service (default Vantoria)\n"
    "  --query TEXT     the request passed to Collect: Global (default), Costly,\n"
    "                   Foreign, or a blank-separated list of object title indices\n"
    "  --interval N     print a sample every N seconds (1 to 86400)\n"
    "  --count K        with --interval: stop after K samples (default: until\n"
    "                   interrupted)\n"
    "  --prometheus     print in the Prometheus text exposition format: raw values,\n"
    "                   each once; counts as counters named with _total (a rate\n"
    "                   counter's count among them), levels (Current, Maximum)\n"
    "                   as gauges\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Names and help texts come from Perflib, language 009, where lodctr keeps them.\n"
    "For the service Vantoria, the server's own counters, which its provider has no\n"
    "place for, follow as raw totals: Connections Refused and Connections Dropped.\n"
    "\n"
    "Exit status: 0 success; 1 the counters cannot be read; 2 bad usage or no\n"
    "installation at the prefix.\n";

const cli::Program kProgram = {"perfmon", kUsage, 2};

using OpenProc = uint32_t (*)(const char16_t*);
using CollectProc = uint32_t (*)(const char16_t*, void**, uint32_t*, uint32_t*);
using CloseProc = uint32_t (*)();

constexpr uint32_t kFirstBuffer = 512;
constexpr uint32_t kMaxBuffer = 16u << 20;

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

bool Fail(const std::string& message) {
  fprintf(stderr, "perfmon: %s\n", message.c_str());
  return false;
}

bool ReadString(platform::RegKey key, const char* name, std::string* out) {
  uint32_t type = 0;
  char buf[1024];
  uint32_t size = sizeof buf - 1;
  platform::Status s = platform::RegQueryValue(key, name, &type, buf, &size);
  if (s != platform::kOk) {
    return Fail(std::string("cannot read \"") + name + "\" (" + perflib::ErrorText(s) + ")");
  }
  if (type != platform::kRegSz && type != platform::kRegExpandSz) {
    return Fail(std::string("\"") + name + "\" is not a string");
  }
  buf[size] = '\0';
  *out = buf;  // up to the first terminator
  if (out->empty()) return Fail(std::string("\"") + name + "\" is empty");
  return true;
}

struct Provider {
  platform::ScopedModule module;
  std::string library;
  OpenProc open = nullptr;
  CollectProc collect = nullptr;
  CloseProc close = nullptr;
  bool opened = false;

  ~Provider() {
    if (opened) close();
  }
};

bool LoadProvider(const std::string& service, Provider* p) {
  std::string path = perflib::PerformanceKeyPath(service);
  platform::ScopedRegKey key;
  platform::Status s = platform::RegOpenKey(platform::kHkeyLocalMachine, path.c_str(), key.out());
  if (s != platform::kOk) {
    return Fail("cannot open HKEY_LOCAL_MACHINE\\" + path + " (" + perflib::ErrorText(s) + ")");
  }
  std::string openName, collectName, closeName;
  bool ok = ReadString(key.get(), "Library", &p->library) &&
            ReadString(key.get(), "Open", &openName) &&
            ReadString(key.get(), "Collect", &collectName) &&
            ReadString(key.get(), "Close", &closeName);
  key.Reset();
  if (!ok) return false;

  s = p->module.Load(p->library.c_str());
  if (s != platform::kOk) {
    return Fail("cannot load " + p->library + " (" + perflib::ErrorText(s) + ")");
  }
  platform::ModuleProc procs[3] = {};
  const std::string* names[3] = {&openName, &collectName, &closeName};
  for (int i = 0; i < 3; ++i) {
    s = platform::GetModuleProc(p->module.get(), names[i]->c_str(), &procs[i]);
    if (s != platform::kOk) {
      return Fail(p->library + " has no entry point " + *names[i] + " (" +
                  perflib::ErrorText(s) + ")");
    }
  }
  p->open = reinterpret_cast<OpenProc>(procs[0]);
  p->collect = reinterpret_cast<CollectProc>(procs[1]);
  p->close = reinterpret_cast<CloseProc>(procs[2]);

  s = p->open(nullptr);
  if (s != platform::kOk) {
    return Fail("the Open entry point of " + p->library + " failed (" + perflib::ErrorText(s) +
                ")");
  }
  p->opened = true;
  return true;
}

// One collection, with a buffer that grows while the provider asks for more.
bool Collect(Provider* p, const std::u16string& query, std::vector<perfmon::ObjectSample>* objects) {
  std::vector<uint8_t> buffer(kFirstBuffer);
  for (;;) {
    void* data = buffer.data();
    uint32_t bytes = static_cast<uint32_t>(buffer.size());
    uint32_t count = 0;
    uint32_t s = p->collect(query.c_str(), &data, &bytes, &count);
    if (s == platform::kMoreData) {
      if (buffer.size() >= kMaxBuffer) return Fail(p->library + " wants more than 16 MiB");
      buffer.assign(buffer.size() * 2, 0);
      continue;
    }
    if (s != platform::kOk) {
      return Fail("the Collect entry point of " + p->library + " failed (" +
                  perflib::ErrorText(s) + ")");
    }
    // As the performance library checks: what was written lies in the
    // buffer and the data pointer moved past it.
    if (bytes > buffer.size() || static_cast<uint8_t*>(data) != buffer.data() + bytes) {
      return Fail(p->library + " returned a byte count that does not match its data");
    }
    std::string error;
    if (!perfmon::ParseObjects(buffer.data(), bytes, count, objects, &error)) {
      return Fail(p->library + " returned malformed data: " + error);
    }
    if (!error.empty()) fprintf(stderr, "perfmon: %s\n", error.c_str());
    return true;
  }
}

bool ParseCount(const char* text, uint64_t min, uint64_t max, uint64_t* out) {
  if (!*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  if (errno || *end || v < min || v > max) return false;
  *out = v;
  return true;
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Sleeps until `deadline` (monotonic seconds) or an interrupt.
void SleepUntil(double deadline) {
  for (;;) {
    double left = deadline - Now();
    if (left <= 0 || gStop) return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(left);
    ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
    nanosleep(&ts, nullptr);
  }
}

std::string Stamp() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int Usage(const std::string& message) { return cli::UsageError(kProgram, message); }

// The Vantoria server's own counters, kept past the block its provider
// copies; none while the server has not set them.
std::vector<perfmon::ExtraCounter> ServerCounters(const std::string& service) {
  std::vector<perfmon::ExtraCounter> extras;
  if (service != server_host::kServiceName) return extras;
  platform::SharedMemoryHandle handle = nullptr;
  if (platform::OpenSharedMemory(vantctrs::kCounterBlockName, false, &handle) != platform::kOk) return extras;
  platform::SharedView view;
  if (platform::MapSharedView(handle, false, &view) == platform::kOk) {
    if (view.size >= vantctrs::kServerCountersOffset + vantctrs::kServerCountersLength) {
      vantctrs::ServerCounters own;
      memcpy(&own, static_cast<const char*>(view.data) + vantctrs::kServerCountersOffset, sizeof own);
      if (own.ByteLength == vantctrs::kServerCountersLength) {
        extras.push_back({"Connections Refused",
                          "Connections turned away: an address over MaxConnectionsPerAddress, or every slot busy.",
                          own.refusedConnections});
        extras.push_back({"Connections Dropped",
                          "Connections the server closed: a request head not in within RequestHeadTimeout, or an "
                          "idle keep-alive connection that gave its slot up.",
                          own.droppedConnections});
      }
    }
    platform::UnmapSharedView(&view);
  }
  platform::CloseSharedMemory(handle);
  return extras;
}

std::string ExtraLines(const std::string& service, const std::vector<perfmon::ObjectSample>& objects,
                       const perfmon::Titles& titles, bool prometheus) {
  std::vector<perfmon::ExtraCounter> extras = ServerCounters(service);
  if (extras.empty() || objects.empty()) return std::string();
  auto name = titles.names.find(objects[0].nameIndex);
  std::string object = name != titles.names.end() ? name->second : service;
  return prometheus ? perfmon::FormatExtraPrometheus(object, extras) : perfmon::FormatExtraText(object, extras);
}

}  // namespace

int main(int argc, char** argv) {
  std::string service = "Vantoria";
  std::string query = "Global";
  uint64_t interval = 0, count = 0;
  bool prometheus = false;
  int status;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  for (cli::Args args(argc, argv); args.Next();) {
    std::string arg = args.arg();
    auto value = [&]() { return args.Value(); };
    if (!args.IsOption()) {
      return Usage("no operands are taken (\"" + arg + "\")");
    } else if (args.Is("-h")) {
      fputs(kUsage, stdout);
      return 0;
    } else if (args.Is("--service")) {
      const char* v = value();
      if (!v || !*v || strchr(v, '\\')) return Usage("--service needs a service name");
      service = v;
    } else if (args.Is("--query")) {
      const char* v = value();
      if (!v) return Usage("--query needs a text");
      query = v;
    } else if (args.Is("--interval")) {
      const char* v = value();
      if (!v || !ParseCount(v, 1, 86400, &interval)) {
        return Usage("--interval needs a number of seconds from 1 to 86400");
      }
    } else if (args.Is("--count")) {
      const char* v = value();
      if (!v || !ParseCount(v, 1, UINT32_MAX, &count)) return Usage("--count needs a number above 0");
    } else if (args.Is("--prometheus")) {
      prometheus = true;
    } else {
      return cli::UnknownOption(kProgram, arg.c_str());
    }
  }
  if (!cli::RequireInstallation(kProgram)) return cli::kExitNoInstallation;
  if (count && !interval) return Usage("--count goes with --interval");
  std::u16string wideQuery;
  for (char c : query) {
    if (static_cast<unsigned char>(c) >= 128) return Usage("--query takes plain ASCII text");
    wideQuery.push_back(static_cast<char16_t>(c));
  }

  // The installer waits while the counter provider may be loaded here.
  hostwindow::AnnouncedWindow announced("PerfmonMainClass", "Performance Monitor");
  perfmon::Titles titles;
  platform::Status s = perflib::ReadTitles(perflib::kEnglish, "Counter", &titles.names);
  if (s == platform::kOk) s = perflib::ReadTitles(perflib::kEnglish, "Help", &titles.helps);
  if (s != platform::kOk) {
    Fail("cannot read the counter names (" + perflib::ErrorText(s) + ")");
    return 1;
  }

  Provider provider;
  if (!LoadProvider(service, &provider)) return 1;

  std::vector<perfmon::ObjectSample> previous, current;
  if (!Collect(&provider, wideQuery, &current)) return 1;
  if (!interval) {
    if (current.empty()) fprintf(stderr, "perfmon: %s returned no data\n", provider.library.c_str());
    std::string text = prometheus ? perfmon::FormatPrometheus(current, titles)
                                  : perfmon::FormatText(current, titles, nullptr, 0);
    text += ExtraLines(service, current, titles, prometheus);
    fputs(text.c_str(), stdout);
    return 0;
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  double taken = Now();
  for (uint64_t printed = 0; !gStop && (!count || printed < count); ++printed) {
    SleepUntil(taken + static_cast<double>(interval));
    if (gStop) break;
    previous.swap(current);
    double before = taken;
    taken = Now();
    if (!Collect(&provider, wideQuery, &current)) return 1;
    std::string text = prometheus ? perfmon::FormatPrometheus(current, titles)
                                  : "# " + Stamp() + "\n" +
                                        perfmon::FormatText(current, titles, &previous,
                                                            taken - before);
    text += ExtraLines(service, current, titles, prometheus);
    fputs(text.c_str(), stdout);
    fputs("\n", stdout);
    fflush(stdout);
  }
  return 0;
}
