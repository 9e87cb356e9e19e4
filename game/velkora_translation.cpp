// Until the translated units join the build, no page has a dispatcher and every address is interpreted.
#include "velkora_translation.h"

const velkora_dispatchers_t velkora_dispatchers = {};
const velkora_dispatchers_t velkora_dx_dispatchers = {};
