// What the access-control engine answers, and the request methods it knows.
#pragma once

enum AccessResult {
  kAccessAllowed = 200,
  kAccessRedirect = 302,      // allowed, with a redirect
  kAccessUnauthorized = 401,  // denied; authenticating may help
  kAccessForbidden = 403,
  kAccessUnreadable = 404,    // the ACL file could not be read
};

enum MethodCode {
  kMethodOther = 0,
  kMethodGet = 1,
  kMethodHead = 2,
  kMethodPost = 3,
};

// "GET" 1, "HEAD" 2, "POST" 3 without regard to case; anything else (null
// too) 0.
MethodCode MethodCodeOf(const char* method);
