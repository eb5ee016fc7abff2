// The prefix: the one directory an installation lives in.
//   <prefix>/registry.db     the registry, or
//   <prefix>/registry.conf   a connection string: the registry is that
//                            PostgreSQL database, which other prefixes (the
//                            nodes of a farm) may share
//   <prefix>/drives/<x>/     drive X: (a folder or a symlink)
//   <prefix>/run/            endpoints of running services and the files of
//                            shared objects (0700)
#pragma once
#include <string>

#include "platform/status.h"

namespace platform {

// VANTORIA_PREFIX when set and not empty, else $XDG_DATA_HOME/vantoria, else
// $HOME/.local/share/vantoria. Read anew on every call.
std::string PrefixDir();

// Points this process (and the children it starts) at another prefix and
// drops every cached connection to the old one. For tests and tools.
void SetPrefix(const std::string& dir);

// Creates the prefix's skeleton if missing: drives/c with C:\WINNT and
// C:\WINNT\system32, and run/ (mode 0700). False with LastError on failure.
bool EnsurePrefixLayout();

// True when the prefix holds an installation: its registry exists (the
// installer or a tool that writes made it), or its registry.conf names one. Creates nothing, so a tool that
// only reads can refuse a mistyped prefix before it opens anything.
bool InstallationExists();

// Native folder of `<prefix>/run`, the drive folder of `letter` (any case).
std::string RunDir();
std::string DriveFolder(char letter);

// The run directory, for what only the installation's owner may reach:
// created (0700, with the prefix when missing) when `create`, and refused
// with 5 when it is not a directory of this user's that no one else may
// enter (a symlink included). 2 when it is missing and not created.
Status PrivateRunDir(bool create, std::string* dir);

}  // namespace platform
