// Device dialogs calls (being written).
#pragma once

#include "device/types.h"
