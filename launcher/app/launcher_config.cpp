/*
 * Loads and saves launcher settings in an INI file through one table that ties a section and key
 * to a byte offset in the settings record. Both entry points do nothing unless the console name is
 * that of the Super Nintendo. Loading overwrites only fields for which the file has an acceptable
 * value, so the caller must fill in defaults first. Saving compares the current record with the
 * one from the start and writes only what changed, so the caller must keep an unedited copy.
 */
#include "launcher_config.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_text.h"

namespace {

enum class Kind { integer, boolean, renderer, aspect, vsync, text };

// One setting. offset is counted in bytes from the start of ZephraLauncherCSettings, and text_size
// is the field's room including the terminator. gate names the game flag that must be non-zero for
// the row to be used; null means no condition. lo and hi are inclusive and are not consulted for
// text.
struct Row {
    const char *section;
    const char *key;
    size_t offset;
    size_t text_size; // text fields only
    Kind kind;
    int32_t ZephraLauncherCGame::*gate;
    int lo, hi;
};

#define FIELD(f) offsetof(ZephraLauncherCSettings, f)
// Settings for two players take two rows: the second offset adds one element, sizeof(int32_t) for
// numbers and 40 bytes for a pad GUID.
const Row kRows[] = {
    {"Graphics", "WindowScale", FIELD(window_scale), 0, Kind::integer, nullptr, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), 0, Kind::integer, nullptr, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect), 0, Kind::boolean, nullptr, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filter), 0, Kind::boolean, nullptr, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), 0, Kind::renderer, nullptr, 0, 2},
    {"Graphics", "Shader", FIELD(shader), 512, Kind::text, &ZephraLauncherCGame::shader_presets_offered, 0,
     0},
    {"Graphics", "DisplayAspect", FIELD(display_aspect), 0, Kind::aspect,
     &ZephraLauncherCGame::display_aspect_offered, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), 0, Kind::boolean,
     &ZephraLauncherCGame::frame_blend_offered, 0, 1},
    {"Graphics", "VSync", FIELD(vsync), 0, Kind::vsync, &ZephraLauncherCGame::vsync_offered, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer), 64, Kind::text, &ZephraLauncherCGame::renderer_choice_offered,
     0, 0},
    {"Sound", "EnableAudio", FIELD(audio_enabled), 0, Kind::boolean, nullptr, 0, 1},
    {"Sound", "AudioFreq", FIELD(audio_rate), 0, Kind::integer, nullptr, 8000, 96000},
    {"Sound", "Volume", FIELD(volume), 0, Kind::integer, nullptr, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_enabled), 0, Kind::boolean, &ZephraLauncherCGame::msu1_supported, 0,
     1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), 512, Kind::text, &ZephraLauncherCGame::msu1_supported, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), 0, Kind::boolean, nullptr, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), 0, Kind::integer, &ZephraLauncherCGame::run_ahead_offered, 0,
     4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), 0, Kind::boolean, &ZephraLauncherCGame::rewind_offered, 0,
     1},
    {"Rewind", "Depth", FIELD(rewind_depth), 0, Kind::integer, &ZephraLauncherCGame::rewind_offered, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), 0, Kind::integer, &ZephraLauncherCGame::rewind_offered, 1,
     60},
    {"Controller", "SourceP1", FIELD(input_source), 0, Kind::integer, nullptr, 0, 2},
    {"Controller", "SourceP2", FIELD(input_source) + sizeof(int32_t), 0, Kind::integer, nullptr, 0, 2},
    {"GamepadMap", "Deadzone", FIELD(deadzone), 0, Kind::integer, nullptr, 0, 100},
    {"GamepadMap", "DeadzoneP2", FIELD(deadzone) + sizeof(int32_t), 0, Kind::integer, nullptr, 0, 100},
    {"Controller", "GuidP1", FIELD(pad_guid), 40, Kind::text, nullptr, 0, 0},
    {"Controller", "GuidP2", FIELD(pad_guid) + 40, 40, Kind::text, nullptr, 0, 0},
};
#undef FIELD

const char *config_file(const ZephraLauncherCGame *g) {
    return g && g->config_path && g->config_path[0] ? g->config_path : "config.ini";
}

// A gated row dereferences g, so callers must have ruled out null; both do so through
// console_is_snes.
bool gate_open(const Row &r, const ZephraLauncherCGame *g) {
    return !r.gate || g->*r.gate != 0;
}

bool parse_int(const std::string &s, int *out) {
    if (s.empty())
        return false;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end != '\0' || end == s.c_str())
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Turns file text into the row's number and leaves out untouched when it returns false. A value
// outside lo to hi is refused, not clamped: a WindowScale of 9 keeps the field's earlier value,
// and a boolean given as 2 parses but fails its range of 0 to 1.
bool read_value(const Row &r, const std::string &value, int *out) {
    int v = 0;
    switch (r.kind) {
    case Kind::integer:
        if (!parse_int(value, &v))
            return false;
        break;
    case Kind::boolean:
        if (name_equals_ci(value.c_str(), "true"))
            v = 1;
        else if (name_equals_ci(value.c_str(), "false"))
            v = 0;
        else if (!parse_int(value, &v))
            return false;
        break;
    case Kind::renderer:
        if (name_equals_ci(value.c_str(), "SDL"))
            v = 0;
        else if (name_equals_ci(value.c_str(), "SDL-Software"))
            v = 1;
        else if (name_equals_ci(value.c_str(), "OpenGL"))
            v = 2;
        else
            return false;
        break;
    case Kind::aspect: {
        const char *t = value.c_str();
        if (name_equals_ci(t, "4:3") || name_equals_ci(t, "CRT") || std::strcmp(t, "0") == 0)
            v = 0;
        else if (name_equals_ci(t, "8:7") || name_equals_ci(t, "SquarePixels") || std::strcmp(t, "1") == 0)
            v = 1;
        else if (name_equals_ci(t, "1:1") || name_equals_ci(t, "SquareFrame") || std::strcmp(t, "2") == 0)
            v = 2;
        else
            return false;
        break;
    }
    // The stored text and the field's number differ: "1" is 1, "0" is 2 and "adaptive" is 3. A
    // field value of 0 lies below the row's range and is not saved.
    case Kind::vsync: {
        const char *t = value.c_str();
        if (std::strcmp(t, "1") == 0 || name_equals_ci(t, "true"))
            v = 1;
        else if (std::strcmp(t, "0") == 0 || name_equals_ci(t, "false"))
            v = 2;
        else if (name_equals_ci(t, "adaptive"))
            v = 3;
        else
            return false;
        break;
    }
    case Kind::text:
        return false;
    }
    if (v < r.lo || v > r.hi)
        return false;
    *out = v;
    return true;
}

// Gives spellings that read_value accepts, so a new name or number has to be added in both.
std::string write_value(const Row &r, int v) {
    switch (r.kind) {
    case Kind::renderer:
        return v == 0 ? "SDL" : (v == 1 ? "SDL-Software" : "OpenGL");
    case Kind::aspect:
        return v == 0 ? "4:3" : (v == 1 ? "8:7" : "1:1");
    case Kind::vsync:
        return v == 1 ? "1" : (v == 2 ? "0" : "adaptive");
    default:
        return std::to_string(v);
    }
}

} // namespace

// Null equals nothing, not even another null. The loop stops at the shorter end, so "gb" against
// "gbc" compares the terminator with "c" and gives 0. The casts are needed because tolower is
// undefined for negative char values.
int name_equals_ci(const char *a, const char *b) {
    if (!a || !b)
        return 0;
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return 0;
    return *a == *b ? 1 : 0;
}

int console_is_snes(const ZephraLauncherCGame *g) {
    return g && g->console_name && g->console_name[0] && name_equals_ci(g->console_name, "SUPER NINTENDO")
               ? 1
               : 0;
}

void launcher_config_load(ZephraLauncherCSettings *s, const ZephraLauncherCGame *g) {
    if (!s || !console_is_snes(g))
        return;
    FILE *f = std::fopen(config_file(g), "r");
    if (!f)
        return;
    std::string section;
    char buf[2048];
    while (std::fgets(buf, sizeof buf, f)) {
        const size_t len = std::strlen(buf);
        // The rest of an overlong line is read and dropped with its beginning; otherwise the next
        // fgets would take the remainder for a line of its own.
        if (len == sizeof buf - 1 && buf[len - 1] != '\n' && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {
            }
            continue;
        }
        const std::string line = host_trim(buf);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without its closing bracket clears the section. No row has an empty section
            // name, so the keys that follow are ignored until the next proper header.
            section = close == std::string::npos ? "" : host_trim(line.substr(1, close - 1)).substr(0, 63);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = host_trim(line.substr(0, eq));
        std::string value = host_trim(line.substr(eq + 1));
        for (const Row &r : kRows) {
            if (!name_equals_ci(r.section, section.c_str()) || !name_equals_ci(r.key, key.c_str()) ||
                !gate_open(r, g))
                continue;
            char *field = reinterpret_cast<char *>(s) + r.offset;
            if (r.kind == Kind::text) {
                // A text that does not fit with its terminator is ignored rather than cut: a
                // 40-byte GUID field takes at most 39 characters.
                if (value.size() < r.text_size)
                    std::memcpy(field, value.c_str(), value.size() + 1);
            } else {
                // Trailing comments are removed from numbers and keywords only, so "3 ; large"
                // reads as 3. Text values keep both characters, since a path may contain them.
                const size_t cut = value.find_first_of("#;");
                const std::string v = host_trim(cut == std::string::npos ? value : value.substr(0, cut));
                int parsed = 0;
                if (read_value(r, v, &parsed))
                    std::memcpy(field, &parsed, sizeof parsed);
            }
            break;
        }
    }
    std::fclose(f);
}

void launcher_config_save(const ZephraLauncherCSettings *cur, const ZephraLauncherCSettings *start,
                          const ZephraLauncherCGame *g) {
    if (!cur || !start || !console_is_snes(g))
        return;
    const char *path = config_file(g);
    for (const Row &r : kRows) {
        if (!gate_open(r, g))
            continue;
        const char *a = reinterpret_cast<const char *>(cur) + r.offset;
        const char *b = reinterpret_cast<const char *>(start) + r.offset;
        if (r.kind == Kind::text) {
            // Both fields must hold a terminator before strcmp may read them. A line break would
            // split the entry into two lines of the file.
            if (!std::memchr(a, '\0', r.text_size) || !std::memchr(b, '\0', r.text_size) ||
                std::strcmp(a, b) == 0 || std::strpbrk(a, "\r\n"))
                continue;
            ini_set_value(path, r.section, r.key, a);
        } else {
            int v, old;
            std::memcpy(&v, a, sizeof v);
            std::memcpy(&old, b, sizeof old);
            // An out-of-range value is skipped, which leaves the file's entry as it was.
            if (v == old || v < r.lo || v > r.hi)
                continue;
            ini_set_value(path, r.section, r.key, write_value(r, v).c_str());
        }
    }
    // A changed source also updates a second key that has no row in the table, so loading ignores
    // it. It is "true" for source 2 only; going from 2 to 1 writes "false".
    for (int p = 0; p < 2; ++p)
        if (cur->input_source[p] != start->input_source[p])
            ini_set_value(path, "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                          cur->input_source[p] == 2 ? "true" : "false");
}
