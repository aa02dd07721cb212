// Planted fault: the source reader reaches up into the import.
#include "import/convert_book.h"
