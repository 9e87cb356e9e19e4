/*
 * Holds the fixed description of each supported console and picks the one that suits a game. The
 * small tables at the top (buttons, page ids, palettes, file patterns, grids) are shared by
 * pointer from kProfiles, so a change to one reaches every profile that names it.
 * choose_console_profile first matches the console's name, then falls back on the features the
 * game offers, and looks the resulting id up with by_id. All of it is constant static data:
 * callers get pointers that stay valid for the whole run and must not be freed.
 */
#include "launcher_profiles.h"

#include <cctype>

#include "launcher_bridge.h"

namespace {

// In each button table the number beside a name equals its position. Keep the two in step when
// inserting a button, since the grids further down also use these numbers. This table serves four
// profiles: vb, smsgg, nds and snes.
const LauncherButton kT1[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},   {"Right", 3},
                              {"A", 4},  {"B", 5},    {"X", 6},      {"Y", 7},
                              {"L", 8},  {"R", 9},    {"Start", 10}, {"Select", 11}};
// Shared by gbc, gb and nes. Start is 6 here but 10 in kT1, so a button number means nothing
// without its profile's table.
const LauncherButton kT2[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                              {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// The first eight entries, up to Start, are the buttons of the 3-button pad; X, Y, Z and Mode come
// last so that the smaller pad can use just the front of the table.
const LauncherButton kT3[] = {{"Up", 0}, {"Down", 1},  {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
                              {"C", 6},  {"Start", 7}, {"X", 8},    {"Y", 9},     {"Z", 10}, {"Mode", 11}};
// Starts with A, B, Z and Start instead of the directions, which is why the n64 profile carries a
// grid of its own. Each stick direction is a button entry, so an axis takes two entries.
const LauncherButton kT4[] = {{"A", 0},           {"B", 1},           {"Z", 2},          {"Start", 3},
                              {"D-Pad Up", 4},    {"D-Pad Down", 5},  {"D-Pad Left", 6}, {"D-Pad Right", 7},
                              {"L", 8},           {"R", 9},           {"C-Up", 10},      {"C-Down", 11},
                              {"C-Left", 12},     {"C-Right", 13},    {"Stick Up", 14},  {"Stick Down", 15},
                              {"Stick Left", 16}, {"Stick Right", 17}};
const LauncherButton kT5[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                              {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9}};
// Entries 0 to 15 are the digital buttons and 16 to 23 the two sticks, four directions each, which
// makes the 24 of the psx profile's button_count.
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

// The id lists end in a null pointer, because the profiles give no length for them. Leaving it out
// would let a reader run past the end.
const char *const kController[] = {"controller_config", nullptr};
const char *const kDashGC[] = {"game", "controller", nullptr};
// The three lists below extend the common pair of kDashGC with one entry for a single console:
// identity for nds, tpak for n64 and save for psx.
const char *const kDashNds[] = {"game", "controller", "identity", nullptr};
const char *const kDashN64[] = {"game", "controller", "tpak", nullptr};
const char *const kDashPsx[] = {"game", "controller", "save", nullptr};
// Settings ids, chosen per profile. Several consoles share a list, so adding an id for one console
// needs a new list, as kSetGba and kSetPsx have.
const char *const kSetVAH[] = {"video", "audio", "hotkeys", nullptr};
const char *const kSetVAI[] = {"video", "audio", "input", nullptr};
const char *const kSetVAS[] = {"video", "audio", "system", nullptr};
const char *const kSetVA[] = {"video", "audio", nullptr};
const char *const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char *const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};

// Palette lists have no null at the end; the profile passes their length through count_of. gb and
// gbc share this one.
const char *const kGbPalettes[] = {"DMG",
                                   "Game Boy Pocket",
                                   "Game Boy Light",
                                   "Black & White",
                                   "Amber (Phosphor)",
                                   "Super Game Boy",
                                   "Super Game Boy (No Border)"};
const char *const kGbaPalettes[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};

// Also counted, not null-terminated. The readable filter_label in a profile is separate text, so a
// new extension has to be added to both the pattern list and the label.
const char *const kPatNds[] = {"*.nds", "*.srl"};
const char *const kPatGb[] = {"*.gb", "*.gbc", "*.sgb"};
const char *const kPatGenesis[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char *const kPatNes[] = {"*.nes"};
const char *const kPatN64[] = {"*.z64", "*.n64", "*.v64"};
// "*.bin" also appears for genesis and psx, so the extension alone does not identify the console.
const char *const kPatGba[] = {"*.gba", "*.agb", "*.bin"};
const char *const kPatPsx[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char *const kPatSnes[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};

// The last number is how many entries of kT3 the kind uses: 8 ends at Start, 12 takes the whole
// table.
const LauncherPadKind kGenesisKinds[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// Reorders the numbers of kT4: D-pad first (4 to 7), then A, B, Z and Start (0 to 3), the stick,
// the C buttons, and finally L and R. Each of the 18 numbers appears once, and the count must
// equal grid_rows times grid_columns, 6 * 3.
const int32_t kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};
// The order is unchanged because kT1 already starts with the directions; 12 entries fill 4 rows of
// 3.
const int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const char *const kNesRenderers[] = {"Accelerated", "Software"};

// Takes the length from the array's type, so the counts follow when a list grows. Passing a
// pointer does not compile, which prevents a wrong length.
template <typename T, int N> constexpr int32_t count_of(const T (&)[N]) {
    return N;
}

// Members a profile does not name keep their default, so readers must allow for missing values; vb
// and smsgg, for instance, have no file patterns. C++ requires the designators to follow the order
// in which the struct declares its members. button_count is written by hand and must match the
// length of the button table, unlike the counts that use count_of.
const LauncherConsoleProfile kProfiles[] = {
    {.id = "vb",
     .console_name = "VIRTUAL BOY",
     .buttons = kT1,
     .button_count = 12,
     .pad_image = "pad.tga",
     .max_players = 2,
     .hotkey_mask = 0x7FF,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVAH,
     .controller_ids = kController},
    {.id = "smsgg",
     .console_name = "MASTER SYSTEM",
     .buttons = kT1,
     .button_count = 12,
     .pad_image = "pad.tga",
     .max_players = 2,
     .hotkey_mask = 0x7FF,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVAH,
     .controller_ids = kController},
    {.id = "nds",
     .console_name = "NINTENDO DS",
     .buttons = kT1,
     .button_count = 12,
     .pad_image = "pad_nds.tga",
     .max_players = 1,
     .dashboard_ids = kDashNds,
     .settings_ids = kSetVAI,
     .controller_ids = kController,
     .patterns = kPatNds,
     .pattern_count = count_of(kPatNds),
     .filter_label = "Nintendo DS ROM (.nds .srl)",
     .renderer_count = 1,
     .brand_image = "brand_nds.tga"},
    {.id = "gbc",
     .console_name = "GAME BOY COLOR",
     .buttons = kT2,
     .button_count = 8,
     .pad_image = "pad_gbc.tga",
     .max_players = 1,
     .binding_columns = 2,
     .save_kind = 1,
     .save_kind_b = 1,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVAS,
     .controller_ids = kController,
     .palette_names = kGbPalettes,
     .palette_count = count_of(kGbPalettes),
     .patterns = kPatGb,
     .pattern_count = count_of(kPatGb),
     .filter_label = "Game Boy Color ROM (.gbc/.gb)",
     .brand_image = "brand_gbc.tga"},
    {.id = "gb",
     .console_name = "GAME BOY",
     .buttons = kT2,
     .button_count = 8,
     .pad_image = "pad_gb.tga",
     .max_players = 1,
     .binding_columns = 2,
     .save_kind = 1,
     .save_kind_b = 1,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVAS,
     .controller_ids = kController,
     .palette_names = kGbPalettes,
     .palette_count = count_of(kGbPalettes),
     .patterns = kPatGb,
     .pattern_count = count_of(kPatGb),
     .filter_label = "Game Boy ROM (.gb/.gbc)",
     .brand_image = "brand_gb.tga"},
    {.id = "genesis",
     .console_name = "SEGA GENESIS",
     .buttons = kT3,
     .button_count = 12,
     .pad_image = "pad_genesis.tga",
     .max_players = 4,
     .binding_columns = 1,
     .pad_kinds = kGenesisKinds,
     .pad_kind_count = count_of(kGenesisKinds),
     .combined_bindings = 1,
     .save_kind = 1,
     .save_kind_b = 1,
     .cells_option = 1,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVA,
     .controller_ids = kController,
     .patterns = kPatGenesis,
     .pattern_count = count_of(kPatGenesis),
     .filter_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)",
     .brand_image = "brand_genesis.tga"},
    {.id = "nes",
     .console_name = "NINTENDO ENTERTAINMENT SYSTEM",
     .buttons = kT2,
     .button_count = 8,
     .pad_image = "pad_nes.tga",
     .max_players = 4,
     .save_kind = 1,
     .save_kind_b = 1,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVAS,
     .controller_ids = kController,
     .patterns = kPatNes,
     .pattern_count = count_of(kPatNes),
     .filter_label = "NES ROM (.nes)",
     .renderer_names = kNesRenderers,
     .renderer_count = count_of(kNesRenderers),
     .brand_image = "brand_nes.tga"},
    {.id = "n64",
     .console_name = "NINTENDO 64",
     .buttons = kT4,
     .button_count = 18,
     .pad_image = "pad_n64.tga",
     .max_players = 4,
     .binding_columns = 1,
     .combined_bindings = 1,
     .button_grid = kN64Grid,
     .grid_rows = 6,
     .grid_columns = 3,
     .own_pad_count = 1,
     .save_kind = 1,
     .save_kind_b = 1,
     .dashboard_ids = kDashN64,
     .settings_ids = kSetVA,
     .controller_ids = kController,
     .patterns = kPatN64,
     .pattern_count = count_of(kPatN64),
     .filter_label = "N64 ROM (.z64 .n64 .v64)",
     .brand_image = "",
     .wordmark_image = "wordmark_n64.tga"},
    {.id = "gba",
     .console_name = "GAME BOY ADVANCE",
     .buttons = kT5,
     .button_count = 10,
     .pad_image = "pad_gba.tga",
     .max_players = 1,
     .save_kind = 1,
     .save_kind_b = 1,
     .hotkey_mask = 0x3F5,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetGba,
     .controller_ids = kController,
     .palette_names = kGbaPalettes,
     .palette_count = count_of(kGbaPalettes),
     .patterns = kPatGba,
     .pattern_count = count_of(kPatGba),
     .filter_label = "Game Boy Advance ROM (.gba)"},
    {.id = "psx",
     .console_name = "PLAYSTATION",
     .buttons = kT6,
     .button_count = 24,
     .pad_image = "pad.tga",
     .analog_pad_image = "pad_analog.tga",
     .digital_pad_image = "pad_digital.tga",
     .max_players = 8,
     .binding_columns = 2,
     .save_kind = 2,
     .memcard_slot_count = 2,
     .save_kind_b = 2,
     .firmware_kind = 1,
     .hotkey_mask = 0x2C391,
     .dashboard_ids = kDashPsx,
     .settings_ids = kSetPsx,
     .controller_ids = kController,
     .patterns = kPatPsx,
     .pattern_count = count_of(kPatPsx),
     .filter_label = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)",
     .brand_image = "brand_psx.tga"},
    {.id = "snes",
     .console_name = "SUPER NINTENDO",
     .buttons = kT1,
     .button_count = 12,
     .pad_image = "pad.tga",
     .max_players = 2,
     .binding_columns = 1,
     .combined_bindings = 1,
     .button_grid = kSnesGrid,
     .grid_rows = 4,
     .grid_columns = 3,
     .save_kind = 1,
     .save_kind_b = 1,
     .hotkey_mask = 0xC7FF,
     .dashboard_ids = kDashGC,
     .settings_ids = kSetVAH,
     .controller_ids = kController,
     .patterns = kPatSnes,
     .pattern_count = count_of(kPatSnes),
     .filter_label = "SNES ROM (.sfc .smc .fig .swc)"},
};

// Both strings must be non-null. The cast matters because toupper is undefined for negative char
// values.
bool equal_ascii_nocase(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the shorter string's end, so only strings that finish together are equal:
    // "gb" against "gbc" compares the terminator with 'c' and fails.
    return *a == *b;
}

// Ids match without regard to case. An unknown id gives null, and a null id is not allowed.
const LauncherConsoleProfile *by_id(const char *id) {
    for (const LauncherConsoleProfile &p : kProfiles)
        if (equal_ascii_nocase(p.id, id))
            return &p;
    return nullptr;
}

} // namespace

const LauncherConsoleProfile *launcher_console_profiles(int *count) {
    // Written by hand, so it must change whenever an entry is added to or removed from kProfiles.
    // Callers who pass null get just the table.
    if (count)
        *count = 11;
    return kProfiles;
}

// Every id used here exists in kProfiles, so the result is not null; keep that true when adding a
// name or renaming an id.
const LauncherConsoleProfile *choose_console_profile(const char *console_name,
                                                     const ZephraLauncherCGame *game) {
    // Without a game the name is not looked at: even "PLAYSTATION" gives the snes profile.
    if (!game)
        return by_id("snes");
    // Holds each profile's console_name plus some aliases, such as "GENESIS" and "FAMICOM". Names
    // are compared whole, so "GAME BOY" does not catch "GAME BOY COLOR" and the order of the rows
    // does not matter.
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
    // A null name skips the table. A name that is not listed, including one with extra spaces,
    // falls through to the feature test below.
    if (console_name)
        for (const Name &n : kNames)
            if (equal_ascii_nocase(console_name, n.name))
                return by_id(n.id);
    // One of these five features is enough. A game with an unlisted console name and needs_bios
    // set gets psx; with none of them set it gets snes.
    const bool psx_like =
        game && (game->pad_types_offered || game->internal_width_offered || game->renderer_choice_offered ||
                 game->needs_bios || game->supersampling_offered);
    return by_id(psx_like ? "psx" : "snes");
}
