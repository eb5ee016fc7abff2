// ctrwriter: stands where the running server stands for the counters. It
// creates the counter block "VANTORIA_COUNTER_BLOCK" in the installation's
// shared memory and changes its fields, for tests and demonstrations.
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "counters/counter_block.h"
#include "platform/errors.h"
#include "platform/shm.h"
#include "tools/cli/cli.h"

namespace {

constexpr char kUsage[] =
    "Usage: ctrwriter [OPTION]...\n"
    "Creates the web server's counter block \"VANTORIA_COUNTER_BLOCK\" in the shared\n"
    "memory of the current installation (VANTORIA_PREFIX) when it is missing, and\n"
    "changes it as the options say, in their order. The block stays after the\n"
    "program ends, as while a server runs, until --remove.\n"
    "\n"
    "  --set FIELD=VALUE   set a field to VALUE (0 to 4294967295)\n"
    "  --add FIELD=VALUE   add VALUE to a field (wrapping at 2^32, as the\n"
    "                      server's counters do)\n"
    "  --show              print every field (after the changes)\n"
    "  --simulate          then change the block once a second with made-up\n"
    "                      traffic until interrupted, and remove it at the end,\n"
    "                      as a server that stops\n"
    "  --seconds N         with --simulate: stop after N seconds\n"
    "  --remove            remove the block (no other option with it)\n"
    "  --help              show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Exit status: 0 success, 1 the block cannot be made or removed, 2 bad usage.\n"
    "\n"
    "FIELD is a byte offset (4 to 72, a multiple of 4) or one of these names:\n";

struct Change {
  bool add;
  uint32_t offset;
  uint32_t value;
};

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

std::string ErrorText(platform::Status code) {
  return "error " + std::to_string(code) + ": " + platform::ErrorText(code);
}

bool ParseNumber(const char* text, uint64_t max, uint64_t* out) {
  if (!*text || *text == '-' || *text == '+') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text, &end, 10);
  if (errno || *end || v > max) return false;
  *out = v;
  return true;
}

bool ParseField(const std::string& name, uint32_t* offset) {
  for (const vantctrs::CounterField& f : vantctrs::kCounterFieldNames) {
    if (name == f.name) {
      *offset = f.offset;
      return true;
    }
  }
  uint64_t v = 0;
  if (!ParseNumber(name.c_str(), 72, &v) || v < 4 || v % 4) return false;
  *offset = static_cast<uint32_t>(v);
  return true;
}

bool ParseChange(const char* arg, bool add, Change* change) {
  std::string text = arg;
  size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  uint64_t v = 0;
  if (!ParseField(text.substr(0, eq), &change->offset) ||
      !ParseNumber(text.c_str() + eq + 1, UINT32_MAX, &v)) {
    return false;
  }
  change->add = add;
  change->value = static_cast<uint32_t>(v);
  return true;
}

uint32_t* Field(void* block, uint32_t offset) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(block) + offset);
}

void Show(const vantctrs::CounterBlock* block) {
  printf("%-22s %u\n", "byte-length", block->ByteLength);
  for (const vantctrs::CounterField& f : vantctrs::kCounterFieldNames) {
    printf("%-22s %u\n", f.name, *Field(const_cast<vantctrs::CounterBlock*>(block), f.offset));
  }
}

// One second of made-up traffic: a few requests of each kind, their bytes,
// and connections that come and go. Deterministic, so a demonstration
// repeats.
void Tick(vantctrs::CounterBlock* b, uint32_t* seed) {
  auto next = [seed](uint32_t range) {
    *seed = *seed * 1103515245u + 12345u;
    return (*seed >> 16) % range;
  };
  uint32_t gets = 5 + next(20), heads = next(3), posts = next(5), others = next(2);
  uint32_t requests = gets + heads + posts + others;
  uint32_t cgi = posts + next(2);
  uint32_t sent = requests * (900 + next(4000)), received = requests * (200 + next(300));
  uint32_t accepted = 1 + next(requests);
  b->getRequests += gets;
  b->headRequests += heads;
  b->postRequests += posts;
  b->otherRequests += others;
  b->requests += requests;
  b->cgiRequests += cgi;
  b->bytesSent += sent;
  b->bytesReceived += received;
  b->bytesTotal += sent + received;
  b->connections += accepted;
  b->currentConnections = accepted + next(4);
  b->currentRequests = next(3);
  b->currentCgiRequests = next(2);
  if (b->currentConnections > b->maximumConnections) {
    b->maximumConnections = b->currentConnections;
  }
  b->notFoundErrors += next(3) == 0 ? 1 : 0;
  b->accessDeniedErrors += next(4) == 0 ? 1 : 0;
  b->redirects += next(5) == 0 ? 1 : 0;
}

// The usage with the field names, which come from the counter table.
std::string FullUsage() {
  std::string text = kUsage;
  char line[80];
  for (const vantctrs::CounterField& f : vantctrs::kCounterFieldNames) {
    snprintf(line, sizeof line, "  %-22s offset %u\n", f.name, f.offset);
    text += line;
  }
  return text;
}

const std::string kFullUsage = FullUsage();
const cli::Program kProgram = {"ctrwriter", kFullUsage.c_str(), 2};

int Usage(const std::string& message) { return cli::UsageError(kProgram, message); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<Change> changes;
  bool show = false, simulate = false, remove = false;
  uint64_t seconds = 0;
  bool limited = false;
  int status = 0;
  if (cli::StandardOptions(kProgram, argc, argv, &status)) return status;
  for (cli::Args args(argc, argv); args.Next();) {
    std::string arg = args.arg();
    if (args.Is("-h")) {
      fputs(kProgram.usage, stdout);
      return 0;
    } else if (args.Is("--set") || args.Is("--add")) {
      bool add = args.Is("--add");
      const char* value = args.Value();
      if (!value) return Usage(arg + " needs FIELD=VALUE");
      Change change{};
      if (!ParseChange(value, add, &change)) return Usage(std::string("bad field or value: ") + value);
      changes.push_back(change);
    } else if (args.Is("--show")) {
      show = true;
    } else if (args.Is("--simulate")) {
      simulate = true;
    } else if (args.Is("--seconds")) {
      const char* value = args.Value();
      if (!value || !ParseNumber(value, 1u << 30, &seconds)) {
        return Usage("--seconds needs a number of seconds");
      }
      limited = true;
    } else if (args.Is("--remove")) {
      remove = true;
    } else if (args.IsOption()) {
      return cli::UnknownOption(kProgram, arg.c_str());
    } else {
      return Usage("no operands are taken (\"" + arg + "\")");
    }
  }
  if (remove && (show || simulate || !changes.empty() || limited)) {
    return Usage("--remove takes no other option");
  }
  if (limited && !simulate) return Usage("--seconds goes with --simulate");

  if (remove) {
    platform::Status s = platform::DeleteSharedMemory(vantctrs::kCounterBlockName);
    if (s != platform::kOk) {
      fprintf(stderr, "ctrwriter: cannot remove the counter block (%s)\n", ErrorText(s).c_str());
      return 1;
    }
    return 0;
  }

  platform::SharedMemoryHandle mapping = nullptr;
  bool existed = false;
  platform::Status s = platform::CreateSharedMemory(
      vantctrs::kCounterBlockName, vantctrs::kCounterBlockLength, &mapping, &existed);
  platform::SharedView view;
  if (s == platform::kOk) s = platform::MapSharedView(mapping, true, &view);
  if (s != platform::kOk) {
    fprintf(stderr, "ctrwriter: cannot create the counter block (%s)\n", ErrorText(s).c_str());
    platform::CloseSharedMemory(mapping);
    return 1;
  }
  auto* block = static_cast<vantctrs::CounterBlock*>(view.data);
  block->ByteLength = vantctrs::kCounterBlockLength;
  for (const Change& c : changes) {
    uint32_t* field = Field(block, c.offset);
    *field = c.add ? *field + c.value : c.value;
  }
  if (show) Show(block);
  fflush(stdout);

  if (simulate) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    uint32_t seed = 1;
    for (uint64_t elapsed = 0; !gStop && (!limited || elapsed < seconds); ++elapsed) {
      struct timespec second = {1, 0};
      while (nanosleep(&second, &second) != 0 && !gStop) {
      }
      if (gStop) break;
      Tick(block, &seed);
    }
    s = platform::DeleteSharedMemory(vantctrs::kCounterBlockName);
    if (s != platform::kOk && s != platform::kFileNotFound) {
      fprintf(stderr, "ctrwriter: cannot remove the counter block (%s)\n", ErrorText(s).c_str());
      status = 1;
    }
  }
  platform::UnmapSharedView(&view);
  platform::CloseSharedMemory(mapping);
  return status;
}
