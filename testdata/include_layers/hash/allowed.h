// The hash layer including only the base layer: allowed.
#pragma once

#include "base/unicode.h"
