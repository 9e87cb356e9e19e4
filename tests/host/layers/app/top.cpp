// A higher folder reaching down is allowed.
#include "high.h"
#include "low_ok.h"
