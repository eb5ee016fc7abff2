// Internal to platform/: hooks that let tests reach the failure paths of the
// file layer that a healthy disk never takes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace platform::files_testing {

// Every write of a text stream or ReplaceFile to the disk fails with `code`
// (as a full disk would) until called again with 0.
void FailWrites(Status code);

// Ends the process in the middle of a file's replacement, as a kill during
// a copy would: the `n`-th replacement from now on (1 the next; a "w"
// stream's CloseText, ReplaceFile, CopyFile) calls _exit(`status`) once its
// temporary is written and before it is renamed over the target, so the
// temporary stays behind (a new file's, made without a name, goes with the
// process). n 0 disarms it. For a forked child of a test.
void ExitAtReplace(int64_t n, int status);

// Replacements skip their sync to disk (a kill test kills processes, not
// the machine, and runs thousands of them). Off again with false.
void SkipSyncs(bool on);

// The size of a text stream's read buffer (0 restores the default), so a
// test can put a CR LF across two reads.
void SetReadChunk(size_t bytes);

// DeleteFile refuses (5) to remove a file from a folder its owner may not
// write, whoever asks: a test running as root then sees what an
// administrator without that privilege sees. Off again with false.
void HonourFolderPermissions(bool on);

// Temporaries are created with their name at once (as where the file system
// cannot create a file without one), never unnamed first. Off with false.
void UseNamedTemporariesOnly(bool on);

// Called between a temporary's creation and its lock, with the temporary's
// path (or, for one not named yet, its folder); null for none. A test
// delays a writer there to let another run.
void AfterTemporaryCreated(void (*hook)(const char* where));

}  // namespace platform::files_testing
