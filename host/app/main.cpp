/*
 * Registers the translated boot builds first, then passes the command line to start-up.
 */
#include "boot_rom.h"
#include "startup.h"
#include "translated_boot_builds.h"

int main(int argc, char **argv) {
    gb_set_boot_builds(translated_boot_builds());
    return main_with_log_file(argc, argv);
}
