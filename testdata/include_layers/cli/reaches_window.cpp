// Planted fault: the command line includes the window.
#include "gui/main_window.h"
