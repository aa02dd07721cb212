// The top layer including the platform's interface (allowed) and its
// internal header: the check must name the second line.
#include "platform/file_io.h"
#include "platform/internal.h"
