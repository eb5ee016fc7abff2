// The effective-configuration report: g_serverConfig, the virtual server
// and path tables and the realm cache as one load left them, each setting
// marked as read from the registry or left at its default, and everything
// the load skipped.
#pragma once
#include <cstdio>

#include "config/server_config_trace.h"

struct ReportOptions {
  bool skippedOnly = false;  // only the list of what was skipped
};

void PrintReport(FILE* out, const ConfigLoadTrace& trace, const ReportOptions& options);
