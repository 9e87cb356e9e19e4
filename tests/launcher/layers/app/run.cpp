// A higher folder reaching down is allowed.
#include "frame.h"
#include "model.h"
