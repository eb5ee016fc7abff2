// A TCP port for a server a test starts with a fixed port.
#pragma once

namespace testsupport {

// A port no socket holds now on any address, below the kernel's range of
// ephemeral ports, so that no client connection of another test running at
// the same time takes it before the server binds it (0 when none is found).
int UnusedPort();

}  // namespace testsupport
