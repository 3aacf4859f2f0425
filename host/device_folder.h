// The device folder on the host: where a device keeps its registry file,
// its file system (root/), its storage card list and its console socket.
#pragma once

#include <string>

namespace host {

// The default folder: $XDG_STATE_HOME/kestrune when that is an absolute
// path, else $HOME/.local/state/kestrune. Empty when neither is usable.
// Arguments may be null (variable not set).
std::string default_device_dir(const char* xdg_state_home, const char* home);

// Makes `path` absolute against the working directory (the reset re-exec
// and the socket must not depend on where they are looked up from).
std::string absolute_path(const std::string& path);

// Creates the folder and any missing parents with mode 0700; an existing
// folder is used as it is. Returns an empty string, or one line naming the
// problem (nothing is removed or overwritten on failure).
std::string make_device_folder(const std::string& path);

// Holds the folder for this device for as long as *fd stays open (an
// exclusive flock, never waited for): one device a folder, whatever its
// console socket. Returns an empty string, or one line naming the problem.
std::string hold_device_folder(const std::string& path, int* fd);

}  // namespace host
