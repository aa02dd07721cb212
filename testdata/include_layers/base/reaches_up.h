// The bottom layer including a layer above it: the check must name this line.
#pragma once

#include "base/unicode.h"
#include "hash/hash_table.h"
