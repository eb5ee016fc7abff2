// What makes a change reach the running server, said once where a tool's
// change ends. The server reads Global and Virtual Path ACLs at every
// request and a new ACL file when it is first asked for, but keeps the File
// and Browse ACLs it has read, the passwords it has verified and the realms
// until a Flush (the control 128: vantsvc --flush, or the editor's Flush
// Server ACL Cache).
#pragma once

namespace cli {

enum class Effect {
  kNothing,  // nothing was changed
  kAtOnce,   // the server sees it at its next request
  kAtFlush,  // the server sees it after a Flush
};

// The later of two effects, for a change made of several.
inline Effect Later(Effect a, Effect b) { return a > b ? a : b; }

// Prints the one line that names what makes the change take effect ("The
// server sees this after a Flush: vantsvc --flush (or give --flush)."); with
// `flush`, sends the Flush to the service Vantoria itself and says what
// came of it instead. False only when the Flush was asked for and a running
// server could not be sent it (the reason is on standard error); a server
// that is not running reads everything when it starts, which is said.
bool SayWhenItTakesEffect(const char* program, Effect effect, bool flush);

}  // namespace cli
