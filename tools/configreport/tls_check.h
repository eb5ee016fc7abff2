// The configuration test's look at HTTPS: the certificates and keys load
// as the server would take them.
#pragma once
#include <vector>

#include "tools/configreport/config_check.h"

// For the default certificate and each virtual server's own, when HTTPS is
// on: the files can be read and hold a certificate chain and a private key
// in PEM, the key is the certificate's and readable by its owner alone,
// the certificate is valid now, and a virtual server's names the server.
// A certificate without its key (or a key without its certificate) is
// named too.
void CheckTls(std::vector<ConfigFinding>* findings);
