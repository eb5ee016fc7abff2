// Fatal errors of the realm cache: a panic inside the hash-table code and a
// failed assertion. Each is shown, then the process ends.
#pragma once

// Shows a fatal message; the editor points this at a message box. The
// default writes "<title>: <text>" to standard error, for processes without
// a window system. The hook may return: the process ends all the same.
using RealmFatalMessageHook = void (*)(const char* title, const char* text);

// Replaces the hook; null restores the standard-error default.
void SetRealmFatalMessageHook(RealmFatalMessageHook hook);

// Shows `text` under `title` through the hook and ends the process.
[[noreturn]] void RealmFatal(const char* title, const char* text);

// Routes the hash-table library's panics to RealmFatal with the title
// "Panic". Idempotent; the cache calls it before it builds its first table.
void InstallRealmPanicHandler();

// A check that holds in every build: on failure the message is the
// expression's own text under the title "Assertion failed".
#define REALM_ASSERT(expression) \
  ((expression) ? static_cast<void>(0) : RealmFatal("Assertion failed", #expression))
