// The handheld shell's calls: menu bar, gestures, full-screen dialogs,
// activation helpers (being written).
#pragma once

#include <windows.h>
