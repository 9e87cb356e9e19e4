// What the launcher core calls in the page library above it: content selection with its cfg file, the
// BIOS check and the binding store's zapper options. The program hands the page library's table over at
// start, before it builds the model; without a table, or without one of its entries, the step that entry
// stands for is left out.
#pragma once

struct LauncherModel;

struct LauncherPageServices {
    // Selects and identifies the content file (null clears the choice).
    void (*set_content_file)(LauncherModel *model, const char *path);
    // Writes the content cfg files of the current selection.
    void (*write_content_cfg)(LauncherModel *model);
    // Checks the chosen BIOS again and stores the verdict in the model.
    void (*refresh_bios_status)(LauncherModel *model);
    // Whether the BIOS preparation job has what it needs to start.
    int (*bios_prepare_ready)(const LauncherModel *model);
    // Stores the NES zapper options in the binding store.
    void (*set_zapper_options)(int mouse, int crosshair);
};

void launcher_set_page_services(const LauncherPageServices *services);
// The table handed over; one with every entry empty before that.
const LauncherPageServices &launcher_page_services(void);
