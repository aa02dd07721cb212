// The platform layer calling the system, including the bottom layer and its
// own internal header: allowed.
#include <sys/stat.h>
#include <unistd.h>

#include "base/unicode.h"
#include "platform/internal.h"
