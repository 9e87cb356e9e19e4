// A lower folder reaching up: the layer check must refuse this include.
#include "frame.h"
