// The data file including the source reader above it: the check must name this line.
#include "json/json_model.h"
#include "source/source_db.h"
