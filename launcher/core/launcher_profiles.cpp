#include "launcher_profiles.h"

#include <cctype>

#include "launcher_bridge.h"

namespace {

const LauncherButton kT1[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                              {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                              {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
const LauncherButton kT2[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                              {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
const LauncherButton kT3[] = {{"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
                              {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
const LauncherButton kT4[] = {{"A", 0},           {"B", 1},           {"Z", 2},          {"Start", 3},
                              {"D-Pad Up", 4},    {"D-Pad Down", 5},  {"D-Pad Left", 6}, {"D-Pad Right", 7},
                              {"L", 8},           {"R", 9},           {"C-Up", 10},      {"C-Down", 11},
                              {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},  {"Stick Down", 15},
                              {"Stick Left", 16}, {"Stick Right", 17}};
const LauncherButton kT5[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                              {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
const LauncherButton kT6[] = {{"Up", 0},
                              {"Down", 1},
                              {"Left", 2},
                              {"Right", 3},
                              {"Triangle", 4},
                              {"Circle", 5},
                              {"Cross", 6},
                              {"Square", 7},
                              {"L1", 8},
                              {"L2", 9},
                              {"R1", 10},
                              {"R2", 11},
                              {"L3", 12},
                              {"R3", 13},
                              {"Start", 14},
                              {"Select", 15},
                              {"L-Stick Up", 16},
                              {"L-Stick Down", 17},
                              {"L-Stick Left", 18},
                              {"L-Stick Right", 19},
                              {"R-Stick Up", 20},
                              {"R-Stick Down", 21},
                              {"R-Stick Left", 22},
                              {"R-Stick Right", 23}};

const char *const kController[] = {"controller_config", nullptr};
const char *const kDashGC[] = {"game", "controller", nullptr};
const char *const kDashNds[] = {"game", "controller", "identity", nullptr};
const char *const kDashN64[] = {"game", "controller", "tpak", nullptr};
const char *const kDashPsx[] = {"game", "controller", "save", nullptr};
const char *const kSetVAH[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSetVAI[] = {"video", "audio", "input", nullptr};
const char *const kSetVAS[] = {"video", "audio", "system", nullptr};
const char *const kSetVA[] = {"video", "audio", nullptr};
const char *const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};

const char *const kGbPalettes[] = {"DMG",
                                   "Game Boy Pocket",
                                   "Game Boy Light",
                                   "Black & White",
                                   "Amber (Phosphor)",
                                   "Super Game Boy",
                                   "Super Game Boy (No Border)"};
const char *const kGbaPalettes[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};

const char *const kPatNds[] = {"*.nds", "*.srl"};
const char *const kPatGb[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kPatGenesis[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kPatNes[] = {"*.nes"};
const char *const kPatN64[] = {"*.z64", "*.n64", "*.v64"};
const char *const kPatGba[] = {"*.gba", "*.agb", "*.bin"};
const char *const kPatPsx[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char *const kPatSnes[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

const LauncherPadKind kGenesisKinds[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
const int32_t kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};
const int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const char *const kNesRenderers[] = {"Accelerated"};

template <typename T, int N> constexpr int32_t count_of(const T (&)[N]) {
    return N;
}

LauncherConsoleProfile make(const char *id, const char *name, const LauncherButton *buttons, int32_t count,
                            const char *pad, int32_t players, int32_t columns, int32_t save, uint32_t hotkeys,
                            const char *const *dash, const char *const *settings) {
    LauncherConsoleProfile p{};
    p.id = id;
    p.console_name = name;
    p.buttons = buttons;
    p.button_count = count;
    p.pad_image = pad;
    p.max_players = players;
    p.binding_columns = columns;
    p.save_kind = p.save_kind_b = save;
    p.hotkey_mask = hotkeys;
    p.dashboard_ids = dash;
    p.settings_ids = settings;
    p.controller_ids = kController;
    return p;
}

struct Profiles {
    LauncherConsoleProfile rows[11];
    Profiles() {
        LauncherConsoleProfile &vb = rows[0] =
            make("vb", "VIRTUAL BOY", kT1, 12, "pad.tga", 2, 0, 0, 0x7FF, kDashGC, kSetVAH);
        (void)vb;
        rows[1] = make("smsgg", "MASTER SYSTEM", kT1, 12, "pad.tga", 2, 0, 0, 0x7FF, kDashGC, kSetVAH);
        LauncherConsoleProfile &nds = rows[2] =
            make("nds", "NINTENDO DS", kT1, 12, "pad_nds.tga", 1, 0, 0, 0, kDashNds, kSetVAI);
        nds.patterns = kPatNds;
        nds.pattern_count = count_of(kPatNds);
        nds.filter_label = "Nintendo DS ROM (.nds .srl)";
        nds.brand_image = "brand_nds.tga";
        nds.renderer_count = 1;
        LauncherConsoleProfile &gbc = rows[3] =
            make("gbc", "GAME BOY COLOR", kT2, 8, "pad_gbc.tga", 1, 2, 1, 0, kDashGC, kSetVAS);
        gbc.palette_names = kGbPalettes;
        gbc.palette_count = count_of(kGbPalettes);
        gbc.patterns = kPatGb;
        gbc.pattern_count = count_of(kPatGb);
        gbc.filter_label = "Game Boy Color ROM (.gbc/.gb)";
        gbc.brand_image = "brand_gbc.tga";
        LauncherConsoleProfile &gb = rows[4] =
            make("gb", "GAME BOY", kT2, 8, "pad_gb.tga", 1, 2, 1, 0, kDashGC, kSetVAS);
        gb.palette_names = kGbPalettes;
        gb.palette_count = count_of(kGbPalettes);
        gb.patterns = kPatGb;
        gb.pattern_count = count_of(kPatGb);
        gb.filter_label = "Game Boy ROM (.gb/.gbc)";
        gb.brand_image = "brand_gb.tga";
        LauncherConsoleProfile &gen = rows[5] =
            make("genesis", "SEGA GENESIS", kT3, 12, "pad_genesis.tga", 4, 1, 1, 0, kDashGC, kSetVA);
        gen.patterns = kPatGenesis;
        gen.pattern_count = count_of(kPatGenesis);
        gen.filter_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
        gen.brand_image = "brand_genesis.tga";
        gen.pad_kinds = kGenesisKinds;
        gen.pad_kind_count = count_of(kGenesisKinds);
        gen.combined_bindings = 1;
        gen.cells_option = 1;
        LauncherConsoleProfile &nes = rows[6] =
            make("nes", "NINTENDO ENTERTAINMENT SYSTEM", kT2, 8, "pad_nes.tga", 4, 0, 1, 0, kDashGC, kSetVAS);
        nes.patterns = kPatNes;
        nes.pattern_count = count_of(kPatNes);
        nes.filter_label = "NES ROM (.nes)";
        nes.brand_image = "brand_nes.tga";
        nes.renderer_names = kNesRenderers;
        nes.renderer_count = count_of(kNesRenderers);
        LauncherConsoleProfile &n64 = rows[7] =
            make("n64", "NINTENDO 64", kT4, 18, "pad_n64.tga", 4, 1, 1, 0, kDashN64, kSetVA);
        n64.patterns = kPatN64;
        n64.pattern_count = count_of(kPatN64);
        n64.filter_label = "N64 ROM (.z64 .n64 .v64)";
        n64.brand_image = "";
        n64.combined_bindings = 1;
        n64.button_grid = kN64Grid;
        n64.grid_rows = 6;
        n64.grid_columns = 3;
        n64.own_pad_count = 1;
        n64.wordmark_image = "wordmark_n64.tga";
        LauncherConsoleProfile &gba = rows[8] =
            make("gba", "GAME BOY ADVANCE", kT5, 10, "pad_gba.tga", 1, 0, 1, 0x3F5, kDashGC, kSetGba);
        gba.palette_names = kGbaPalettes;
        gba.palette_count = count_of(kGbaPalettes);
        gba.patterns = kPatGba;
        gba.pattern_count = count_of(kPatGba);
        gba.filter_label = "Game Boy Advance ROM (.gba)";
        LauncherConsoleProfile &psx = rows[9] =
            make("psx", "PLAYSTATION", kT6, 24, "pad.tga", 8, 2, 2, 0x2C391, kDashPsx, kSetPsx);
        psx.patterns = kPatPsx;
        psx.pattern_count = count_of(kPatPsx);
        psx.filter_label = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)";
        psx.brand_image = "brand_psx.tga";
        psx.analog_pad_image = "pad_analog.tga";
        psx.digital_pad_image = "pad_digital.tga";
        psx.firmware_kind = 1;
        LauncherConsoleProfile &snes = rows[10] =
            make("snes", "SUPER NINTENDO", kT1, 12, "pad.tga", 2, 1, 1, 0xC7FF, kDashGC, kSetVAH);
        snes.patterns = kPatSnes;
        snes.pattern_count = count_of(kPatSnes);
        snes.filter_label = "SNES ROM (.sfc .smc .fig .swc)";
        snes.combined_bindings = 1;
        snes.button_grid = kSnesGrid;
        snes.grid_rows = 4;
        snes.grid_columns = 3;
    }
};

const Profiles &profiles() {
    static const Profiles p;
    return p;
}

bool equal_ascii_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

const LauncherConsoleProfile *by_id(const char *id) {
    for (const LauncherConsoleProfile &p : profiles().rows)
        if (equal_ascii_nocase(p.id, id))
            return &p;
    return nullptr;
}

} // namespace

const LauncherConsoleProfile *launcher_console_profiles(int *count) {
    if (count)
        *count = 11;
    return profiles().rows;
}

const LauncherConsoleProfile *choose_console_profile(const char *console_name,
                                                     const ZephraLauncherCGame *game) {
    if (!game)
        return by_id("snes");
    struct Name {
        const char *name;
        const char *id;
    } static const kNames[] = {
        {"PLAYSTATION", "psx"},
        {"SUPER NINTENDO", "snes"},
        {"NINTENDO 64", "n64"},
        {"SEGA GENESIS", "genesis"},
        {"GENESIS", "genesis"},
        {"GAME BOY ADVANCE", "gba"},
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
        {"NINTENDO", "nes"},
        {"FAMICOM", "nes"},
        {"FAMICOM DISK SYSTEM", "nes"},
        {"GAME BOY COLOR", "gbc"},
        {"GAME BOY", "gb"},
        {"NINTENDO DS", "nds"},
        {"MASTER SYSTEM", "smsgg"},
        {"VIRTUAL BOY", "vb"},
    };
    if (console_name)
        for (const Name &n : kNames)
            if (equal_ascii_nocase(console_name, n.name))
                return by_id(n.id);
    const bool psx_like =
        game && (game->pad_types_offered || game->internal_width_offered || game->renderer_choice_offered ||
                 game->needs_bios || game->supersampling_offered);
    return by_id(psx_like ? "psx" : "snes");
}
