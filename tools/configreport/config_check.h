// The configuration test: what in the registry and in the ACL files below
// the published directories the server would ignore, misread or refuse,
// each as one finding for the administrator.
#pragma once
#include <string>
#include <vector>

#include "config/server_config_trace.h"

struct ConfigFinding {
  std::string where;  // a registry value ("HKEY_LOCAL_MACHINE\...\PortNo") or "FILE:LINE"
  std::string what;
};

// Checks the registry against `trace`, the trace of the load just made:
// values and sub-keys of the Parameters key that nothing reads (with the
// nearest name that is read), values of another type than the loader reads
// them as (or the installer keeps them as, for the values only it uses),
// table entries of another type than text (lists for ProxyGopherTypeMap),
// PortNo outside 1-65535, and what the load skipped.
void CheckRegistry(const ConfigLoadTrace& trace, std::vector<ConfigFinding>* findings);

// Compares the two ACL readers on every ACL file below the document
// directories of the virtual servers (and of the server, when "Directory"
// is set) and below every virtual path. Returns the number of ACL files
// examined.
int CheckAclFiles(const ConfigLoadTrace& trace, std::vector<ConfigFinding>* findings);
