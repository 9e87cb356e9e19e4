/*
 * Keeps only a pointer to the table handed over, so that table must outlive its use here.
 */
#include "launcher_services.h"

namespace {

const LauncherPageServices kNone = {};
const LauncherPageServices *g_services = &kNone;

} // namespace

void launcher_set_page_services(const LauncherPageServices *services) {
    g_services = services ? services : &kNone;
}

const LauncherPageServices &launcher_page_services(void) {
    return *g_services;
}
