// The host's start-up calls both the game and the launcher.
#include "glue.h"
#include "mods_page.h"
