/*
 * Hands the launcher core its table of page functions; the table is static, so the returned
 * pointer stays valid.
 */
#include "page_services.h"

const LauncherPageServices *page_services_table(void) {
    static const LauncherPageServices kTable = {
        .set_content_file = set_content_file,
        .write_content_cfg = write_content_cfg,
        .refresh_bios_status = bios_refresh_status,
        .bios_prepare_ready = bios_prepare_ready,
        .set_zapper_options = nes_set_zapper_options,
    };
    return &kTable;
}
