// The realm cache's fatal errors.
#include "realm/panic.h"

#include <tcl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteToStandardError(const char* title, const char* text) {
  fprintf(stderr, "%s: %s\n", title, text);
  fflush(stderr);
}

std::atomic<RealmFatalMessageHook> fatalHook{WriteToStandardError};

[[noreturn]] void TclPanic(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  RealmFatal("Panic", text);
}

}  // namespace

void SetRealmFatalMessageHook(RealmFatalMessageHook hook) {
  fatalHook.store(hook ? hook : WriteToStandardError);
}

void RealmFatal(const char* title, const char* text) {
  fatalHook.load()(title, text);
  std::abort();
}

void InstallRealmPanicHandler() {
  static std::atomic<bool> installed{false};
  if (!installed.exchange(true)) Tcl_SetPanicProc(TclPanic);
}
