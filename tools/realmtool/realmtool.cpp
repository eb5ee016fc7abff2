// realmtool: lists and changes the realms of an installation: users,
// groups and members kept in the registry, and users' passwords in the
// stored form the server verifies. This file holds the command line: the
// table of commands, the options and the usage built from both.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "realm/password.h"
#include "tools/cli/cli.h"
#include "tools/cli/secret_prompt.h"
#include "tools/cli/take_effect.h"
#include "tools/realmtool/realmtool.h"

namespace realmtool {
namespace {

// What a command reads or takes besides its arguments.
enum CommandFlags : unsigned {
  kReads = 1u << 0,           // only reads: nothing for the server to see
  kNewPassword = 1u << 1,     // stores a password: --cost, --password-stdin
  kChecksPassword = 1u << 2,  // reads a password to check: --password-stdin
  kMayStoreEmpty = 1u << 3,   // --no-password
};

struct Command {
  const char* name;
  const char* arguments;  // "REALM USER": their names, one word each
  unsigned flags;
  int (*handler)(const Options&, const Arguments&);
  const char* summary;  // for the usage; a line break continues it below
};

constexpr Command kCommands[] = {
    {"realms", "", kReads, ListRealmsCommand, "list the realms and what serves each"},
    {"users", "REALM", kReads, ListUsersCommand, "list a realm's users"},
    {"groups", "REALM", kReads, ListGroupsCommand, "list a realm's groups"},
    {"members", "REALM GROUP", kReads, ListMembersCommand, "list a group's members"},
    {"add-realm", "REALM", 0, AddRealmCommand, "create a realm kept in the registry"},
    {"add-user", "REALM USER", kNewPassword | kMayStoreEmpty, AddUserCommand,
     "add a user and set its password"},
    {"passwd", "REALM USER", kNewPassword, PasswdCommand, "set a user's password"},
    {"remove-user", "REALM USER", 0, RemoveUserCommand, "remove a user and its memberships"},
    {"add-group", "REALM GROUP", 0, AddGroupCommand, "add a group"},
    {"remove-group", "REALM GROUP", 0, RemoveGroupCommand, "remove a group"},
    {"add-member", "REALM GROUP USER", 0, AddMemberCommand, "add a user to a group"},
    {"remove-member", "REALM GROUP USER", 0, RemoveMemberCommand, "remove a user from a group"},
    {"verify", "REALM USER", kReads | kChecksPassword, VerifyCommand,
     "check a password as the server does\n(exit 0 when it matches, 1 when not)"},
};

size_t ArgumentCount(const Command& command) {
  size_t count = 0;
  bool inWord = false;
  for (const char* p = command.arguments; *p; ++p) {
    if (*p != ' ' && !inWord) ++count;
    inWord = *p != ' ';
  }
  return count;
}

// "a, b and c": the commands that carry any of `flags`.
std::string CommandsWith(unsigned flags) {
  std::vector<std::string> names;
  for (const Command& c : kCommands) {
    if (c.flags & flags) names.push_back(c.name);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string Num(size_t n) { return std::to_string(n); }

std::string BuildUsage() {
  std::string text =
      "Usage: realmtool COMMAND [ARGUMENTS] [OPTIONS]\n"
      "\n"
      "Lists and changes the realms of the installation in VANTORIA_PREFIX: their\n"
      "users, groups and members, and users' passwords.\n"
      "\n"
      "Commands:\n";
  const size_t column = 32;
  for (const Command& c : kCommands) {
    std::string head = std::string(c.name) + (*c.arguments ? " " : "") + c.arguments;
    std::string line =
        "  " + head + std::string(head.size() < column ? column - head.size() : 1, ' ');
    for (const char* p = c.summary; *p; ++p) {
      line += *p;
      if (*p == '\n') line += std::string(column + 2, ' ');
    }
    text += line + "\n";
  }
  text +=
      "\n"
      "Options:\n"
      "  --password-stdin    read the password from the first line of standard\n"
      "                      input instead of asking at the terminal\n"
      "  --cost N            bcrypt cost of the stored password, " +
      Num(kMinPasswordCost) + " to " + Num(kMaxPasswordCost) + " (default " +
      Num(kDefaultPasswordCost) +
      ");\n"
      "                      each step doubles the time of every password check\n"
      "  --description TEXT  description of a new user or group (" +
      Num(kDescriptionLimit) +
      " characters)\n"
      "  --no-password       add-user: store the empty password, which only an\n"
      "                      empty password matches\n"
      "  --flush             after a change, have the running server empty its\n"
      "                      caches (as vantsvc --flush does), so that it sees the\n"
      "                      change at once; without it, a change ends with the\n"
      "                      line that says so\n"
      "  -h, --help          show this help\n"
      "      --version       show the version and exit\n"
      "\n"
      "Passwords are never taken from the command line and cannot hold a NUL\n"
      "byte. User and group names have 1 to " +
      Num(kEntryNameLimit) +
      " characters and no blanks, commas,\n"
      "\";\", \"!\", \":\", backslashes or control characters, and are not \"*\" or\n"
      "\"+\": an ACL line or Basic authentication could not carry them. Changes\n"
      "are refused for realms whose users and groups come from an external\n"
      "authentication module. A module that exports only some of the management\n"
      "entries is named in a warning: the server then reads the registry, while\n"
      "the editor's lists (and this tool's) read the module.\n"
      "Exit status: 0 success, 1 failure, 2 wrong usage or no installation at\n"
      "the prefix.\n";
  return text;
}

const cli::Program& Program() {
  static const std::string usage = BuildUsage();
  static const cli::Program program = {"realmtool", usage.c_str(), kExitUsage};
  return program;
}

bool ParseOptions(int argc, char** argv, Options* options, bool* help) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnd || arg.empty() || arg[0] != '-' || arg == "-") {
      options->args.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      *help = true;
    } else if (arg == "--password-stdin") {
      options->passwordStdin = true;
    } else if (arg == "--no-password") {
      options->noPassword = true;
    } else if (arg == "--flush") {
      options->flush = true;
    } else if (arg == "--cost" || arg.rfind("--cost=", 0) == 0) {
      std::string value = arg == "--cost" ? (i + 1 < argc ? argv[++i] : "") : arg.substr(7);
      char* end = nullptr;
      long cost = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end || cost < kMinPasswordCost || cost > kMaxPasswordCost) {
        cli::UsageError(Program(), "--cost takes a number from " + Num(kMinPasswordCost) + " to " +
                                       Num(kMaxPasswordCost));
        return false;
      }
      options->cost = static_cast<int>(cost);
    } else if (arg == "--description" || arg.rfind("--description=", 0) == 0) {
      if (arg == "--description" && i + 1 >= argc) {
        cli::UsageError(Program(), "--description needs a text");
        return false;
      }
      options->description = arg == "--description" ? argv[++i] : arg.substr(14);
      options->hasDescription = true;
      if (options->description.size() > kDescriptionLimit) {
        cli::UsageError(Program(),
                        "a description has at most " + Num(kDescriptionLimit) + " characters");
        return false;
      }
    } else if (arg.rfind("--password", 0) == 0 || arg == "-p") {
      cli::UsageError(Program(),
                      "passwords are not taken from the command line; use --password-stdin");
      return false;
    } else {
      cli::UnknownOption(Program(), arg.c_str());
      return false;
    }
  }
  return true;
}

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The options that go with some commands only, checked against `command`.
bool OptionsFit(const Options& options, const Command& command) {
  if (options.cost != kDefaultPasswordCost && !(command.flags & kNewPassword)) {
    cli::UsageError(Program(), "--cost goes with " + CommandsWith(kNewPassword) + " only");
    return false;
  }
  if (options.passwordStdin && !(command.flags & (kNewPassword | kChecksPassword))) {
    cli::UsageError(Program(), "--password-stdin goes with " +
                                   CommandsWith(kNewPassword | kChecksPassword) + " only");
    return false;
  }
  if (options.noPassword && !(command.flags & kMayStoreEmpty)) {
    cli::UsageError(Program(), "--no-password goes with " + CommandsWith(kMayStoreEmpty) + " only");
    return false;
  }
  if (options.flush && (command.flags & kReads)) {
    cli::UsageError(Program(), "--flush goes with the commands that change something only");
    return false;
  }
  return true;
}

}  // namespace
}  // namespace realmtool

int main(int argc, char** argv) {
  using namespace realmtool;
  const cli::Program& program = Program();
  int status;
  if (cli::StandardOptions(program, argc, argv, &status)) return status;
  Options options;
  bool help = false;
  if (!ParseOptions(argc, argv, &options, &help)) return kExitUsage;
  if (help) {
    fputs(program.usage, stdout);
    return kExitOk;
  }
  if (options.args.empty()) return cli::UsageError(program, "no command given");
  const Command* command = FindCommand(options.args[0]);
  if (!command) return cli::UsageError(program, "unknown command \"" + options.args[0] + "\"");
  const Arguments arguments(options.args.begin() + 1, options.args.end());
  if (arguments.size() != ArgumentCount(*command)) {
    return cli::UsageError(program, std::string(command->name) + " takes " +
                                        std::to_string(ArgumentCount(*command)) + " argument(s)");
  }
  if (!OptionsFit(options, *command)) return kExitUsage;
  // Realms belong to an installation: a mistyped prefix gets none.
  if (!cli::RequireInstallation(program)) return cli::kExitNoInstallation;
  status = command->handler(options, arguments);
  // The server keeps the realms and the passwords it verified until a Flush.
  if (status == kExitOk && !(command->flags & kReads) &&
      !cli::SayWhenItTakesEffect(program.name, cli::Effect::kAtFlush, options.flush))
    status = kExitFailed;
  fflush(stdout);
  return status;
}
