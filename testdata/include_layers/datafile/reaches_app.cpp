// The data file including the top layer: the check must name this line.
#include "app/source_db.h"
#include "json/json_model.h"
