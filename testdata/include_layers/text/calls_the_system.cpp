// A library outside platform/ calling the system itself: the check must
// name both system headers, and not the standard library's.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
