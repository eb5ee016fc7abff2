// Reading a secret from the terminal without echo, or from standard input.
#include "tools/cli/secret_prompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace cli {
namespace {

struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void RestoreTerminal() {
  if (terminalChanged) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    terminalChanged = 0;
  }
}

void OnSignal(int signal) {
  RestoreTerminal();
  const char newline = '\n';
  ssize_t ignored = write(STDERR_FILENO, &newline, 1);
  (void)ignored;
  _exit(128 + signal);
}

// False at end of input, or for a line over kMaxSecretLine (then *tooLong
// is set).
bool ReadLine(FILE* in, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  int c;
  bool any = false;
  while ((c = fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() == kMaxSecretLine) {
      *tooLong = true;
      return false;
    }
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// Reads one line from the terminal with echo off.
bool PromptHidden(const char* prompt, std::string* line) {
  fputs(prompt, stderr);
  fflush(stderr);
  struct termios quiet = savedTerminal;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  terminalChanged = 1;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  bool tooLong = false;
  bool read = ReadLine(stdin, line, &tooLong);
  RestoreTerminal();
  return read;
}

}  // namespace

void WipeSecret(std::string* secret) {
  volatile char* p = secret->data();
  for (size_t i = 0; i < secret->size(); ++i) p[i] = 0;
  secret->clear();
}

SecretRead ReadSecret(const SecretSource& source, std::string* secret) {
  if (source.fromStdin) {
    bool tooLong = false;
    if (ReadLine(stdin, secret, &tooLong)) return SecretRead::kOk;
    WipeSecret(secret);
    return tooLong ? SecretRead::kTooLong : SecretRead::kNoInput;
  }
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    return SecretRead::kNoTerminal;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaction(s, &action, nullptr);
  std::string again;
  bool ok = PromptHidden(source.prompt, secret) &&
            (!source.confirm || PromptHidden(source.confirm, &again));
  bool same = !source.confirm || again == *secret;
  WipeSecret(&again);
  if (!ok || !same) {
    WipeSecret(secret);
    return ok ? SecretRead::kMismatch : SecretRead::kNotEntered;
  }
  return SecretRead::kOk;
}

}  // namespace cli
