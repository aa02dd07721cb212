// The platform layer including a layer above it: the check must name this
// line.
#pragma once

#include "extract/pattern.h"
