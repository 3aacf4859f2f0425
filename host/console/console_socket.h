// The console socket's file: claiming it for this device, refusing a second
// device on it, and replacing one left behind by a crashed run.
#pragma once

#include <string>

#include "kernel/error.h"

namespace host {

// Binds and listens on `path` with mode 0600. A socket there that answers a
// connect belongs to a running device: refused. One that refuses the
// connect is stale: replaced. Anything else at `path` is left alone and
// reported. Claims of one path are serialised with a lock on its folder.
// The socket: a listening, close-on-exec, non-blocking Unix stream socket.
kernel::Result<int> claim_console_socket(const std::string& path);

// Closes the listening socket and removes its file.
void release_console_socket(int fd, const std::string& path);

}  // namespace host
