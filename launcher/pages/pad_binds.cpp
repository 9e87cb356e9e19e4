/*
 * Keeps the controller bindings of each console profile in memory and mirrors them to an ini file.
 * The public calls first go through pad_binds_store, which finds or claims the one store of a spec
 * and reads its file when needed; calls that change something edit a controller's record and then
 * rewrite the file. The file is rebuilt from the store plus the text that belongs to other
 * sections, which is read again from disk at each write. Stores and their extras are static arrays
 * shared by all calls, with no locking here.
 */
#include "pad_binds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binding_files.h"
#include "host_text.h"
#include "ini_writer.h"

namespace {

// Action names and default sources are parallel arrays: an index here is the action number used by
// the mappings and by pad_binds_bind. For example index 4 pairs "triangle" with "y". Insert or
// reorder in both arrays together, and adjust the count and repair range in the spec.
const char *const kPsxActions[] = {"up",      "down",     "left",  "right",   "triangle", "circle",
                                   "cross",   "square",   "l1",    "l2",      "r1",       "r2",
                                   "l3",      "r3",       "start", "select",  "ls_up",    "ls_down",
                                   "ls_left", "ls_right", "rs_up", "rs_down", "rs_left",  "rs_right"};
const char *const kPsxSources[] = {"dpup",
                                   "dpdown",
                                   "dpleft",
                                   "dpright",
                                   "y",
                                   "b",
                                   "a",
                                   "x",
                                   "leftshoulder",
                                   "lefttrigger",
                                   "rightshoulder",
                                   "righttrigger",
                                   "leftstick",
                                   "rightstick",
                                   "start",
                                   "back",
                                   "lefty-",
                                   "lefty+",
                                   "leftx-",
                                   "leftx+",
                                   "righty-",
                                   "righty+",
                                   "rightx-",
                                   "rightx+"};
// A PSX file with no line starting with either prefix has no stick actions yet, so loading
// rewrites it with the full action list.
const char *const kPsxMarkers[] = {"ls_", "rs_", nullptr};
const char *const kN64Actions[] = {
    "a", "b",    "z",      "start",  "dpad_up", "dpad_down", "dpad_left",  "dpad_right", "l",
    "r", "c_up", "c_down", "c_left", "c_right", "stick_up",  "stick_down", "stick_left", "stick_right"};
const char *const kN64Sources[] = {"a",       "b",       "lefttrigger+", "start",        "dpup",
                                   "dpdown",  "dpleft",  "dpright",      "leftshoulder", "rightshoulder",
                                   "righty-", "righty+", "rightx-",      "rightx+",      "lefty-",
                                   "lefty+",  "leftx-",  "leftx+"};

// Written only when the old file leaves no text to keep. From then on it counts as ordinary kept
// text, so later rewrites carry its lines over, including the [controller] section, which the
// store never parses.
const char *const kPsxHeader = "; PSXZephra input mapping. PSX buttons are active when any listed\n"
                               "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                               "; [gamepads] lists previously used pads (guid = display name).\n"
                               "\n[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n";
const char *const kN64Header =
    "; tamberlo input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xe2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// A slot is free while its spec is null, which zeroed static storage gives at start.
PadBindsStore g_stores[kPadBindsMaxStores];

// What a store reads but cannot hold in its records, written back unchanged so a rewrite loses nothing:
// the sources after the first of a listed value, and the lines of controllers beyond the 16 records.
struct StoreExtras {
    std::string mapping_rest[kPadBindsMaxActions];
    std::string pad_rest[kPadBindsMaxPads][kPadBindsMaxActions];
    std::string overflow_gamepads; // whole [gamepads] lines
    std::string overflow_sections; // whole [mapping.<guid>] sections
};
// Entry i belongs to g_stores[i]. The strings live apart from the store because stores and pad
// records are cleared with memset, which must not be used on std::string.
StoreExtras g_extras[kPadBindsMaxStores];

StoreExtras &extras_of(const PadBindsStore *s) {
    // The index comes from pointer subtraction, so s must point into g_stores; a copy of a store
    // would give a meaningless index.
    return g_extras[s - g_stores];
}

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Clamps the count to the size of the mapping arrays, so a spec with more actions than that cannot
// index past them.
int actions(const PadBindsSpec *spec) {
    return spec->action_count < kPadBindsMaxActions ? spec->action_count : kPadBindsMaxActions;
}

const char *spec_default(const PadBindsSpec *spec, int a) {
    return spec->default_sources && spec->default_sources[a] ? spec->default_sources[a] : "";
}

// A GUID the file can name: SDL writes hex digits; anything that could end a section name or a key
// ("]", "=", blanks, line breaks) would read back as another controller, so such a GUID gets no record.
bool usable_guid(const char *guid) {
    for (const char *p = guid; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '-' && *p != '_' && *p != '.')
            return false;
    return true;
}

// Returns the record of a GUID, or claims the first free one for it. Gives null when the GUID is
// unusable or all 16 records are taken. Use existing_pad for plain lookups, since this one adds a
// controller that the next write puts in the file.
PadBindsPad *find_pad(PadBindsStore *s, const char *guid) {
    if (guid && !usable_guid(guid))
        return nullptr;
    if (guid && guid[0]) {
        for (PadBindsPad &p : s->pads)
            if (p.in_use && std::strcmp(p.guid, guid) == 0)
                return &p;
    }
    for (PadBindsPad &p : s->pads) {
        if (p.in_use)
            continue;
        std::memset(&p, 0, sizeof p);
        p.in_use = 1;
        p.deadzone = s->spec->default_deadzone;
        host_copy_text(p.guid, sizeof p.guid, guid ? guid : "");
        // A new record starts from the spec defaults, replaced by the shared mapping where that
        // has a source. The values are copied at this moment, so a later change of the shared
        // mapping does not reach the record.
        for (int a = 0; a < actions(s->spec); ++a) {
            host_copy_text(p.mapping[a], sizeof p.mapping[a], spec_default(s->spec, a));
            if (s->mapping[a][0])
                host_copy_text(p.mapping[a], sizeof p.mapping[a], s->mapping[a]);
        }
        return &p;
    }
    return nullptr;
}

// Lookup without side effects; a null store is accepted, so the result of pad_binds_store can be
// passed straight in. The comparison is case-sensitive, while GUIDs read from the file have been
// lower-cased.
PadBindsPad *existing_pad(PadBindsStore *s, const char *guid) {
    if (!s || !guid || !guid[0])
        return nullptr;
    for (PadBindsPad &p : s->pads)
        if (p.in_use && std::strcmp(p.guid, guid) == 0)
            return &p;
    return nullptr;
}

// Stores one "action = source" line in slot a of both mapping and rest. "cross = A, B" gives the
// source "a" and the rest "B", which is kept as written. Unknown action names are ignored. As the
// key is lower-cased first, the names in a spec must be lower case.
void parse_source(const PadBindsSpec *spec, char (*mapping)[48], std::string *rest, const std::string &key,
                  const std::string &value) {
    const std::string k = lower(key.substr(0, 31));
    for (int a = 0; a < actions(spec); ++a) {
        if (k != spec->action_names[a])
            continue;
        const size_t comma = value.find(',');
        std::string v = lower(host_trim(value.substr(0, comma).substr(0, 47)));
        // An empty source means unbound in memory; write_store turns it back into "none".
        if (v == "none" || v == "disabled")
            v.clear();
        host_copy_text(mapping[a], 48, v.c_str());
        rest[a] = comma == std::string::npos ? "" : host_trim(value.substr(comma + 1));
        return;
    }
}

// Fills the store from its file, starting from defaults, so a missing file or missing lines leave
// usable values. Controllers get records in the order their GUIDs first appear, in either
// [gamepads] or a [mapping.<guid>] section.
void read_store(PadBindsStore *s) {
    const PadBindsSpec *spec = s->spec;
    // Covers every slot, not just the spec's actions, so nothing from a previously loaded path
    // remains.
    for (int a = 0; a < kPadBindsMaxActions; ++a)
        host_copy_text(s->mapping[a], sizeof s->mapping[a], a < actions(spec) ? spec_default(spec, a) : "");
    std::memset(s->pads, 0, sizeof s->pads);
    StoreExtras &x = extras_of(s);
    x = StoreExtras{};
    bool overflow = false; // inside a [mapping.<guid>] section that found no free record
    FILE *f = std::fopen(s->path, "r");
    if (!f)
        return;
    char buf[256];
    std::string section;
    while (std::fgets(buf, sizeof buf, f)) {
        const std::string line = host_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // Takes the text between the brackets: in "[mapping.ab]" the closing bracket is at 11,
            // so 10 characters from position 1 give "mapping.ab". Without a closing bracket the
            // rest of the line is used.
            section = lower(line.substr(1, line.find(']') == std::string::npos ? std::string::npos
                                                                               : line.find(']') - 1))
                          .substr(0, 95);
            // The prefix "mapping." has 8 characters, so a longer name carries a GUID. find_pad
            // claims the record here, which lets the lines below rely on existing_pad. If it
            // returns null, the header and the lines that follow are kept as raw text until the
            // next header.
            overflow =
                section.rfind("mapping.", 0) == 0 && section.size() > 8 && !find_pad(s, section.c_str() + 8);
            if (overflow)
                x.overflow_sections += line + "\n";
            continue;
        }
        if (overflow) {
            x.overflow_sections += line + "\n";
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = host_trim(line.substr(0, eq));
        const std::string value = host_trim(line.substr(eq + 1));
        if (section == "mapping") {
            parse_source(spec, s->mapping, x.mapping_rest, key, value);
        } else if (section.rfind("mapping.", 0) == 0 && section.size() > 8) {
            PadBindsPad *p = existing_pad(s, section.c_str() + 8);
            if (!p)
                continue;
            const std::string k = lower(key.substr(0, 31));
            if (k == "deadzone") {
                const int d = std::atoi(value.c_str());
                // Deadzones are percentages from 0 to 100, so 250 is stored as 100 and -5 as 0;
                // text that is not a number reads as 0.
                p->deadzone = d < 0 ? 0 : d > 100 ? 100 : d;
            } else if (k == "name_custom") {
                p->name_custom = std::atoi(value.c_str()) != 0;
            } else if (k == "name") {
                // A name inside the section is only a fallback: it does not replace one already
                // set, and a [gamepads] entry overwrites it even when it comes later. Rewrites put
                // names in [gamepads] only.
                if (!p->name[0])
                    host_copy_text(p->name, sizeof p->name, value.substr(0, 63).c_str());
            } else {
                parse_source(spec, p->mapping, x.pad_rest[p - s->pads], key, value);
            }
        } else if (section == "gamepads") {
            const std::string guid = lower(key.substr(0, 39));
            if (PadBindsPad *p = find_pad(s, guid.c_str()))
                host_copy_text(p->name, sizeof p->name, value.substr(0, 63).c_str());
            else
                x.overflow_gamepads += line + "\n";
        }
    }
    std::fclose(f);
}

// Undoes doubled directions in the spec's repair range. An action is reset to its default when its
// source is the default of another action that still has it. With up = dpdown and down = dpdown,
// up returns to dpup. A full swap, up = dpdown and down = dpup, is left alone because neither
// action holds its own default.
bool repair_duplicates(const PadBindsSpec *spec, char (*mapping)[48]) {
    bool changed = false;
    int end = spec->repair_start + spec->repair_length;
    if (end > actions(spec))
        end = actions(spec);
    for (int i = spec->repair_start; i < end; ++i) {
        if (!mapping[i][0] || std::strcmp(mapping[i], spec_default(spec, i)) == 0)
            continue;
        for (int j = spec->repair_start; j < end; ++j)
            if (j != i && std::strcmp(spec_default(spec, j), mapping[i]) == 0 &&
                std::strcmp(mapping[j], spec_default(spec, j)) == 0) {
                host_copy_text(mapping[i], 48, spec_default(spec, i));
                changed = true;
                break;
            }
    }
    return changed;
}

// Every line of the old file outside the store's own sections; empty lines are not kept.
std::string kept_text(const char *path) {
    std::string text, out;
    if (!read_text_file(path, &text) || text.empty())
        return out;
    bool own = false;
    for (const std::string &line : split_file_lines(text)) {
        const size_t b = line.find_first_not_of(" \t");
        if (b != std::string::npos && line[b] == '[') {
            const size_t close = line.find(']', b);
            const std::string name =
                lower(line.substr(b + 1, close == std::string::npos ? std::string::npos : close - b - 1));
            // The flag holds until the next header, so a whole section is dropped or kept
            // together. These names must match the sections write_store emits; a section missing
            // here would be doubled at each rewrite.
            own = name == "mapping" || name == "gamepads" || name.rfind("mapping.", 0) == 0;
        }
        if (own || line.empty())
            continue;
        out += line + "\n";
    }
    return out;
}

// Rebuilds the whole file: foreign text or the header first, then [gamepads], [mapping], one
// section per record, and last the sections that found no record.
void write_store(PadBindsStore *s) {
    const PadBindsSpec *spec = s->spec;
    int width = spec->key_width;
    // The width only aligns the equals signs. It is a minimum, so a longer key such as
    // "name_custom" under the PSX width of 9 is printed whole.
    if (width <= 0) {
        width = 11;
        for (int a = 0; a < actions(spec); ++a)
            width = std::max(width, static_cast<int>(std::strlen(spec->action_names[a])));
    }
    std::string out = kept_text(s->path);
    if (out.empty())
        out = spec->header ? spec->header : "";
    const StoreExtras &x = extras_of(s);
    char line[256];
    auto source_line = [&](const char *name, const char *source, const std::string &rest) {
        std::snprintf(line, sizeof line, "%-*s = %s", width, name, source[0] ? source : "none");
        out += line;
        if (!rest.empty())
            out += ", " + rest;
        out += "\n";
    };
    std::string pads;
    // A record without a name is left out of [gamepads] but still gets its mapping section below,
    // so its bindings survive.
    for (const PadBindsPad &p : s->pads)
        if (p.in_use && p.name[0]) {
            pads += binding_one_line(p.guid) + " = " + binding_one_line(p.name) + "\n";
        }
    pads += x.overflow_gamepads;
    if (!pads.empty())
        out += "[gamepads]\n" + pads + "\n";
    out += "[mapping]\n";
    for (int a = 0; a < actions(spec); ++a)
        source_line(spec->action_names[a], s->mapping[a], x.mapping_rest[a]);
    out += "\n";
    for (const PadBindsPad &p : s->pads) {
        if (!p.in_use)
            continue;
        const std::string *rest = x.pad_rest[&p - s->pads];
        out += "[mapping." + binding_one_line(p.guid) + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "deadzone",
                      p.deadzone < 0     ? 0
                      : p.deadzone > 100 ? 100
                                         : p.deadzone);
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "name_custom", p.name_custom ? 1 : 0);
        out += line;
        for (int a = 0; a < actions(spec); ++a)
            source_line(spec->action_names[a], p.mapping[a], rest[a]);
        out += "\n";
    }
    if (!x.overflow_sections.empty())
        out += x.overflow_sections + "\n";
    write_text_file(s->path, out);
}

// Tells whether some line starts, after leading blanks, with one of the spec's prefixes.
// marker_prefixes must not be null here; the caller checks that first.
bool has_marker_line(const PadBindsStore *s) {
    FILE *f = std::fopen(s->path, "r");
    if (!f)
        return false;
    char buf[256];
    bool found = false;
    while (!found && std::fgets(buf, sizeof buf, f)) {
        const char *p = buf;
        while (std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        for (const char *const *m = s->spec->marker_prefixes; *m && !found; ++m)
            found = std::strncmp(p, *m, std::strlen(*m)) == 0;
    }
    std::fclose(f);
    return found;
}

} // namespace

// The last two numbers are the repair range. PSX covers actions 0 to 3 and N64 actions 4 to 7, the
// four d-pad directions in each list.
const PadBindsSpec psx_pad_binds_spec = {kPsxActions, 24, kPsxSources, 10, 9, kPsxHeader, kPsxMarkers, 0, 4};
const PadBindsSpec n64_pad_binds_spec = {kN64Actions, 18, kN64Sources, 15, 0, kN64Header, nullptr, 4, 4};

// Drops all state in memory without writing files. Store pointers obtained earlier then refer to
// empty slots, so fetch them again.
void pad_binds_release_all(void) {
    std::memset(g_stores, 0, sizeof g_stores);
    for (StoreExtras &x : g_extras)
        x = StoreExtras{};
}

// Returns the store of a spec, loaded for the given path. There is one store per spec, so another
// path replaces its contents. Returns null for a null spec or when all slots are taken. This can
// write to disk: the file is created if missing and rewritten after a repair or when the marker
// lines are absent.
PadBindsStore *pad_binds_store(const PadBindsSpec *spec, const char *path) {
    if (!spec)
        return nullptr;
    PadBindsStore *s = nullptr;
    for (PadBindsStore &st : g_stores)
        if (st.spec == spec)
            s = &st;
    if (!s) {
        for (PadBindsStore &st : g_stores)
            if (!st.spec) {
                s = &st;
                break;
            }
        if (!s) {
            std::fprintf(stderr,
                         "[pad_binds] no free store for spec %p \xe2\x80\x94 raise ZUI_PAD_MAX_STORES\n",
                         static_cast<const void *>(spec));
            return nullptr;
        }
        std::memset(s, 0, sizeof *s);
        s->spec = spec;
    }
    // Only a loaded store with the same path is reused. A null path fails this test, so it reads
    // input.ini again on each call.
    if (s->loaded && path && std::strcmp(path, s->path) == 0)
        return s;
    host_copy_text(s->path, sizeof s->path, (path ? std::string(path).substr(0, 1023) : "input.ini").c_str());
    read_store(s);
    bool changed = repair_duplicates(spec, s->mapping);
    for (PadBindsPad &p : s->pads)
        if (p.in_use)
            changed = repair_duplicates(spec, p.mapping) || changed;
    // read_store does not report a missing file, so existence is tested separately.
    FILE *f = std::fopen(s->path, "r");
    const bool exists = f != nullptr;
    if (f)
        std::fclose(f);
    if (exists && !changed && (!spec->marker_prefixes || has_marker_line(s))) {
        s->loaded = 1;
        return s;
    }
    write_store(s);
    s->loaded = 1;
    return s;
}

// Forces a fresh read by clearing the flag. Without this, edits made to the mapping sections by
// hand stay unseen and the next write replaces them.
void pad_binds_load(const PadBindsSpec *spec, const char *path) {
    for (PadBindsStore &st : g_stores)
        if (st.spec == spec)
            st.loaded = 0;
    pad_binds_store(spec, path ? path : "input.ini");
}

void pad_binds_remember_pad(const PadBindsSpec *spec, const char *path, const char *guid, const char *name,
                            int deadzone) {
    PadBindsStore *s = pad_binds_store(spec, path);
    if (!s || !guid || !guid[0])
        return;
    PadBindsPad *p = find_pad(s, guid);
    if (!p)
        return;
    const bool usable = name && name[0] && std::strcmp(name, "Gamepad") != 0;
    // A name the user chose is not overwritten by the reported one, and the generic "Gamepad" is
    // never stored from here. An empty name is filled in even when marked custom.
    if (usable && (!p->name_custom || !p->name[0]))
        host_copy_text(p->name, sizeof p->name, std::string(name).substr(0, 63).c_str());
    // A negative deadzone means keep the current one, unlike pad_binds_set_pad_settings, where it
    // selects the spec default.
    if (deadzone >= 0)
        p->deadzone = deadzone > 100 ? 100 : deadzone;
    write_store(s);
}

// Stores explicit settings: a non-empty name replaces even a custom one, and the custom flag is
// set as given.
void pad_binds_set_pad_settings(const PadBindsSpec *spec, const char *path, const char *guid,
                                const char *name, int name_custom, int deadzone) {
    PadBindsStore *s = pad_binds_store(spec, path);
    if (!s || !guid || !guid[0])
        return;
    PadBindsPad *p = find_pad(s, guid);
    if (!p)
        return;
    if (name && name[0])
        host_copy_text(p->name, sizeof p->name, std::string(name).substr(0, 63).c_str());
    p->name_custom = name_custom != 0;
    if (deadzone < 0)
        deadzone = spec->default_deadzone;
    p->deadzone = deadzone > 100 ? 100 : deadzone;
    write_store(s);
}

void pad_binds_rename_pad(const PadBindsSpec *spec, const char *path, const char *guid, const char *name) {
    PadBindsStore *s = pad_binds_store(spec, path);
    if (!s || !guid || !guid[0] || !name || !name[0])
        return;
    PadBindsPad *p = find_pad(s, guid);
    if (!p)
        return;
    host_copy_text(p->name, sizeof p->name, std::string(name).substr(0, 63).c_str());
    // Marks the name as chosen, which makes pad_binds_remember_pad leave it alone later.
    p->name_custom = 1;
    write_store(s);
}

void pad_binds_forget_pad(const PadBindsSpec *spec, const char *path, const char *guid) {
    PadBindsStore *s = pad_binds_store(spec, path);
    PadBindsPad *p = existing_pad(s, guid);
    if (!p)
        return;
    std::memset(p, 0, sizeof *p);
    // The extra sources belong to the slot, not the GUID. Left in place, they would be written out
    // for the next controller that takes this record.
    for (std::string &r : extras_of(s).pad_rest[p - s->pads])
        r.clear();
    write_store(s);
}

// Binds one action of one controller, where kind 1 is a button and kind 2 an axis direction. Any
// other kind, or a button SDL has no name for, leaves the source empty and so unbinds the action.
void pad_binds_bind(const PadBindsSpec *spec, const char *path, const char *guid, int action, int kind,
                    int index, int sign) {
    PadBindsStore *s = pad_binds_store(spec, path);
    if (!s || !guid || !guid[0] || action < 0 || action >= actions(spec))
        return;
    PadBindsPad *p = find_pad(s, guid);
    if (!p)
        return;
    std::string source;
    if (kind == 1) {
        const char *n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
        source = n ? n : "";
    } else if (kind == 2) {
        const char *n = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        // The sign becomes a suffix: the left stick's vertical axis with sign -1 gives "lefty-".
        // Zero counts as positive.
        source = std::string(n && n[0] ? n : "axis") + (sign < 0 ? '-' : '+');
    }
    host_copy_text(p->mapping[action], sizeof p->mapping[action], source.substr(0, 47).c_str());
    // A new binding replaces the whole list, so the former alternatives are dropped too.
    extras_of(s).pad_rest[p - s->pads][action].clear();
    write_store(s);
}

// Goes back to the spec defaults, not to the shared [mapping]. Name and deadzone stay as they are.
void pad_binds_reset_pad(const PadBindsSpec *spec, const char *path, const char *guid) {
    PadBindsStore *s = pad_binds_store(spec, path);
    if (!s || !guid || !guid[0])
        return;
    PadBindsPad *p = find_pad(s, guid);
    if (!p)
        return;
    for (int a = 0; a < actions(spec); ++a) {
        host_copy_text(p->mapping[a], sizeof p->mapping[a], spec_default(spec, a));
        extras_of(s).pad_rest[p - s->pads][a].clear();
    }
    write_store(s);
}

void pad_binds_source_label(const PadBindsSpec *spec, const char *path, const char *guid, int action,
                            char *out, int out_size) {
    if (!out || out_size <= 0)
        return;
    PadBindsStore *s = pad_binds_store(spec, path);
    const char *text = kUnboundLabel;
    if (s && action >= 0 && action < actions(spec)) {
        // Uses existing_pad so that showing a label does not create a record for a controller that
        // has none.
        const PadBindsPad *p = existing_pad(s, guid);
        if (p && p->mapping[action][0])
            text = p->mapping[action];
        else if (s->mapping[action][0])
            text = s->mapping[action];
        else if (spec_default(spec, action)[0])
            text = spec_default(spec, action);
    }
    std::snprintf(out, static_cast<size_t>(out_size), "%s", text);
}

int pad_binds_pad_count(const PadBindsSpec *spec, const char *path) {
    PadBindsStore *s = pad_binds_store(spec, path);
    int n = 0;
    if (s)
        for (const PadBindsPad &p : s->pads)
            n += p.in_use ? 1 : 0;
    return n;
}

int pad_binds_pad_at(const PadBindsSpec *spec, const char *path, int i, char *guid_out, int guid_size,
                     char *name_out, int name_size) {
    PadBindsStore *s = pad_binds_store(spec, path);
    if (!s)
        return 0;
    for (const PadBindsPad &p : s->pads) {
        // Counts i down over used records only, so free slots between them do not matter. With
        // records 0 and 2 in use, i = 1 skips record 0, passes the free one without counting and
        // returns record 2. Indices from 0 to pad_binds_pad_count - 1 are therefore valid until a
        // controller is added or forgotten.
        if (!p.in_use || i-- > 0)
            continue;
        if (guid_out && guid_size > 0)
            std::snprintf(guid_out, static_cast<size_t>(guid_size), "%s", p.guid);
        if (name_out && name_size > 0) {
            const size_t len = std::strlen(p.guid);
            // Without a useful name, the last 8 characters of the GUID tell controllers apart in a
            // list.
            if (p.name[0] && std::strcmp(p.name, "Gamepad") != 0)
                std::snprintf(name_out, static_cast<size_t>(name_size), "%s", p.name);
            else if (len >= 8)
                std::snprintf(name_out, static_cast<size_t>(name_size), "Controller \xe2\x80\xa6%s",
                              p.guid + len - 8);
            else
                std::snprintf(name_out, static_cast<size_t>(name_size), "Controller");
        }
        return 1;
    }
    return 0;
}

void pad_binds_pad_name(const PadBindsSpec *spec, const char *path, const char *guid, char *out,
                        int out_size) {
    if (!out || out_size <= 0)
        return;
    // An unknown controller gives an empty string, so out is ended properly in either case.
    const PadBindsPad *p = existing_pad(pad_binds_store(spec, path), guid);
    std::snprintf(out, static_cast<size_t>(out_size), "%s", p ? p->name : "");
}

int pad_binds_name_is_custom(const PadBindsSpec *spec, const char *path, const char *guid) {
    const PadBindsPad *p = existing_pad(pad_binds_store(spec, path), guid);
    return p && p->name_custom ? 1 : 0;
}

int pad_binds_pad_deadzone(const PadBindsSpec *spec, const char *path, const char *guid) {
    const PadBindsPad *p = existing_pad(pad_binds_store(spec, path), guid);
    // Controllers without a record report the spec's default, 10 for PSX and 15 for N64.
    if (!p)
        return spec ? spec->default_deadzone : 0;
    return p->deadzone < 0 ? 0 : p->deadzone > 100 ? 100 : p->deadzone;
}
