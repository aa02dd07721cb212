// A test may include system headers to set up what it checks: allowed.
#include <unistd.h>
