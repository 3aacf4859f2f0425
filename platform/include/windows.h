// The device API as the program sees it. Each module has its own header
// under device/; this one gathers them.
#pragma once

#include "device/controls.h"
#include "device/dialogs.h"
#include "device/gdi.h"
#include "device/kernel.h"
#include "device/menus.h"
#include "device/power.h"
#include "device/registry.h"
#include "device/resources.h"
#include "device/storage.h"
#include "device/types.h"
#include "device/user.h"
