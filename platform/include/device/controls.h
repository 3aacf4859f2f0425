// Device controls calls (being written).
#pragma once

#include "device/types.h"
