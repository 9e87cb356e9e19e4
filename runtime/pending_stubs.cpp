// Minimal stand-ins for functions that other units own and the core calls, so the runtime links and runs
// before those units land. Whoever lands the real function deletes its stand-in here in the same commit;
// the groups guarded by a header test retire by themselves once that header exists.
#include <cstdlib>
#include <cstring>

#include "gb_regs.h"
#include "pending_stubs.h"
