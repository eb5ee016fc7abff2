// The shared command-line conventions of the tools.
#include "tools/cli/cli.h"

#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace cli {

const char* Version() { return VANTORIA_VERSION; }

bool StandardOptions(const Program& program, int argc, char** argv, int* status, FILE* out) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--") == 0) break;
    bool help = strcmp(arg, "--help") == 0;
    if (!help && strcmp(arg, "--version") != 0) continue;
    if (help) {
      fputs(program.usage, out);
    } else {
      fprintf(out, "%s (Vantoria) %s\n", program.name, Version());
    }
    *status = fflush(out) == 0 && !ferror(out) ? 0 : 1;
    return true;
  }
  return !TrustPrefix(program, status);
}

bool TrustPrefix(const Program& program, int* status) {
  std::string problem;
  if (platform::CheckPrefixTrust(&problem) == platform::kOk) return true;
  fprintf(stderr, "%s: refusing the installation at %s: %s\n", program.name, platform::PrefixDir().c_str(),
          problem.c_str());
  *status = kExitUntrustedPrefix;
  return false;
}

int UsageError(const Program& program, const std::string& message) {
  fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name, message.c_str(), program.name);
  return program.usageStatus;
}

int UnknownOption(const Program& program, const char* arg) {
  return UsageError(program, std::string("unknown option ") + arg);
}

bool Args::Next() {
  if (index_ >= argc_) return false;
  ++index_;
  if (!operandsOnly_ && index_ < argc_ && strcmp(argv_[index_], "--") == 0) {
    operandsOnly_ = true;
    ++index_;
  }
  return index_ < argc_;
}

bool Args::IsOption() const {
  const char* a = arg();
  return !operandsOnly_ && a[0] == '-' && a[1] != '\0';
}

bool Args::Is(const char* name) const {
  if (!IsOption()) return false;
  size_t n = strlen(name);
  const char* a = arg();
  if (strncmp(a, name, n) != 0) return false;
  return a[n] == '\0' || (a[n] == '=' && name[1] == '-');
}

const char* Args::Value() {
  const char* equals = strchr(arg(), '=');
  if (equals && arg()[1] == '-') return equals + 1;
  if (index_ + 1 >= argc_) return nullptr;
  return argv_[++index_];
}

bool TypedPath(const Program& program, const char* typed, std::string* path) {
  char normal[platform::kMaxPath];
  platform::Status status = platform::NormalizePath(typed, normal, sizeof normal);
  if (status != platform::kOk) {
    const char* reason = status == platform::kFilenameTooLong
                             ? "the path is longer than 259 characters"
                             : nullptr;
    fprintf(stderr, "%s: %s: %s\n", program.name, *typed ? typed : "\"\"",
            reason ? reason : platform::ErrorText(status).c_str());
    return false;
  }
  *path = normal;
  return true;
}

bool RequireInstallation(const Program& program) {
  if (platform::InstallationExists()) return true;
  fprintf(stderr,
          "%s: no Vantoria installation at %s (set VANTORIA_PREFIX, or install with setup)\n",
          program.name, platform::PrefixDir().c_str());
  return false;
}

void AnnounceNewRegistry(const Program& program) {
  if (platform::InstallationExists()) return;
  fprintf(stderr, "%s: no Vantoria installation at %s: creating a new registry there\n",
          program.name, platform::PrefixDir().c_str());
}

}  // namespace cli
