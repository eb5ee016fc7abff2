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
// C:\WINNT\system32, and run/ (mode 0700, set on the folder opened without
// following a link). False with LastError on failure: 5 for a prefix this
// process may not trust (CheckPrefixTrust), before anything is created.
bool EnsurePrefixLayout();

// Creates the prefix folder, and the folders on its way, where missing:
// writable by their owner alone whatever the umask allows (one its group
// could write would not be trusted). 0 or the error.
Status MakePrefixFolder();

// True when the prefix holds an installation: its registry exists (the
// installer or a tool that writes made it), or its registry.conf names one. Creates nothing, so a tool that
// only reads can refuse a mistyped prefix before it opens anything.
bool InstallationExists();

// Whether this process may trust the prefix with what it does (a server
// run by root serves what the drives hold; the installer changes modes in
// run/). Trusted: every folder on the way to the prefix, the prefix, its
// drives folder, each drive (followed to what it really is, every folder on
// that way too), its run folder and its registry belong to this user or to
// root, and no one else can write them; a world-writable folder with the
// sticky bit (/tmp) may be on the way, as only an entry's owner can replace
// the entry there. With VANTORIA_ALLOW_SHARED_PREFIX=1 (a prefix a group
// shares) they may belong to another user and be writable by their group,
// still by no one else. Either way run/ must be a folder of its own, never
// a link. What does not exist yet is not judged (its nearest folder is).
// 0, or 5 with `problem` (may be null) saying which path, whose it is and
// what is wrong.
constexpr char kAllowSharedPrefixVariable[] = "VANTORIA_ALLOW_SHARED_PREFIX";
Status CheckPrefixTrust(std::string* problem);

// Native folder of `<prefix>/run`, the drive folder of `letter` (any case).
std::string RunDir();
std::string DriveFolder(char letter);

// The run directory, for what only the installation's owner may reach:
// created (0700, with the prefix when missing) when `create`, and refused
// with 5 when it is not a directory of this user's that no one else may
// enter (a symlink included). 2 when it is missing and not created.
Status PrivateRunDir(bool create, std::string* dir);

}  // namespace platform
