// The game reaching into the launcher above it: the layer check must refuse this include.
#include "glue.h"
#include "mods_page.h"
