// Device storage calls (being written).
#pragma once

#include "device/types.h"
