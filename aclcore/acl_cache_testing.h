// Hooks for tests of the ACL cache's sharing of files between requests.
#pragma once

// Files taken off the list (evicted or flushed) that are not freed yet
// because a request still holds them; -1 when the cache is not started or
// the lock is not had.
int RetiredAclCount();
