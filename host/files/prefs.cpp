/*
 * Loads settings from a text file of key=value lines into global state and writes them back
 * without losing lines that belong to others. A load resets part of the state, feeds each line to
 * one parser that picks the target by key, and brackets this with the binding hooks if they are
 * registered. A save builds the host's lines from memory, appends the old file's lines whose keys
 * the host doesn't claim, and replaces the file in one step. Setters for game-scoped values change
 * memory only, so a save must follow to keep them. A second pair of functions reads and edits
 * single keys directly in the file.
 */
#include "prefs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_opens.h"
#include "game_seam.h"
#include "gb.h"
#include "host_text.h"
#include "replace_file.h"
#include "run_state.h"
#include "save_files.h"
#include "state_dir.h"

host_prefs_t host_prefs;
game_settings_t prefs_game_settings;
std::string current_game_key;

namespace {

const prefs_binding_lines_t *g_binding_lines = nullptr;

constexpr size_t kRelayUrlMax = 255;
constexpr size_t kRelayCodeMax = 32;
// The digit loop stops adding once the value reaches this limit, so the largest result is (2^40 -
// 1) * 10 + 9 = 10995116277759, which an int64_t holds with ease.
constexpr int64_t kNumberLimit = int64_t{1} << 40;

// The keys whose old lines a save drops, since it writes them anew. A key that save_prefs_to
// writes must be here too: otherwise its old line would be kept after the new one, and as the last
// line read wins, the next load would bring the old value back. "sgb.enabled" is read as another
// name for "sgb.colors" and never written, so a save turns the one into the other.
const char *const kHostKeys[] = {
    "audio.enabled",     "audio.muted",      "audio.latency_ms", "audio.volume_percent",
    "audio.device_name", "window.scale",     "video.fullscreen", "video.linear_filter",
    "video.palette",     "video.widescreen", "ui.theme",         "savestate.slot",
    "border.enabled",    "sgb.colors",       "sgb.cart_border",  "diag.show_fps",
    "shader.active",     "lan.enabled",      "lan.uuid",         "lan.nickname",
    "link.port",         "relay.url",        "relay.code",       "border.file",
    "sgb.enabled",
};

bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

// A decimal integer from the start of the text: leading blanks skipped, an optional sign, reading stops
// at the first non-digit; no digits give 0. Saturates far outside every range the file uses.
int64_t prefs_parse_number(const char *text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t n = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text)
        if (n < kNumberLimit)
            n = n * 10 + (*text - '0');
    return negative ? -n : n;
}

namespace {

// Only the exact text "0" is off; "1", "false" and an empty value all count as on.
bool parse_flag(const std::string &value) {
    return value != "0";
}

bool is_binding_key(const std::string &key) {
    return starts_with(key, "keyboard.") || starts_with(key, "controller.");
}

bool is_host_key(const std::string &key) {
    for (const char *k : kHostKeys)
        if (key == k)
            return true;
    // Binding keys are the host's only while the hooks are registered. Without them nobody would
    // write these lines anew, so a save has to treat them as foreign and keep them.
    return starts_with(key, "game.") || (g_binding_lines && is_binding_key(key));
}

// A value outside lo..hi leaves *out as it was instead of being clamped: "window.scale=9" changes
// nothing. Text without digits counts as 0, so it is ignored where lo is 1 but stored as 0 where
// lo is 0.
void read_number_in(const std::string &value, int lo, int hi, int *out) {
    const int64_t n = prefs_parse_number(value.c_str());
    if (n >= lo && n <= hi)
        *out = static_cast<int>(n);
}

void read_line(const std::string &raw) {
    const std::string line = host_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == '[')
        return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return;
    const std::string key = host_trim(line.substr(0, eq));
    const std::string value = host_trim(line.substr(eq + 1));
    if (key.empty())
        return;
    host_prefs_t &p = host_prefs;
    if (key == "audio.enabled") {
        p.audio_enabled = parse_flag(value);
    } else if (key == "audio.muted") {
        p.audio_muted = parse_flag(value);
    } else if (key == "audio.latency_ms") {
        // Zero, negative and non-numeric text are ignored, which leaves the 80 ms that the load
        // set beforehand.
        const int64_t n = prefs_parse_number(value.c_str());
        if (n > 0)
            p.audio_latency_ms = static_cast<uint32_t>(n);
    } else if (key == "audio.volume_percent") {
        // Too large is cut and negative is ignored: "250" gives 200, "-5" keeps the current
        // volume.
        const int64_t n = prefs_parse_number(value.c_str());
        if (n >= 0)
            p.audio_volume_percent = static_cast<uint32_t>(n > 200 ? 200 : n);
    } else if (key == "audio.device_name") {
        p.audio_device_name = value;
    } else if (key == "window.scale") {
        read_number_in(value, 1, 8, &p.window_scale);
    } else if (key == "video.fullscreen") {
        // Clamped at both ends, unlike the ranged settings: "7" becomes 2 and "-1" becomes 0.
        const int64_t n = prefs_parse_number(value.c_str());
        p.fullscreen_mode = static_cast<int>(n < 0 ? 0 : n > 2 ? 2 : n);
    } else if (key == "video.linear_filter") {
        p.linear_filter = parse_flag(value);
    } else if (key == "video.palette") {
        read_number_in(value, 0, 4, &p.palette);
    } else if (key == "video.widescreen") {
        p.widescreen = parse_flag(value);
        // The setting takes effect while the file is being read: the width request goes out with
        // this line, 256 for on and 0 for off. A file without the line sends no request.
        gb_set_view_width_request(p.widescreen ? 256 : 0);
    } else if (key == "ui.theme") {
        read_number_in(value, 0, 2, &p.ui_theme);
    } else if (key == "savestate.slot") {
        read_number_in(value, 0, 9, &p.savestate_slot);
    } else if (key == "border.enabled") {
        p.border_enabled = parse_flag(value);
    } else if (key == "sgb.colors" || key == "sgb.enabled") {
        p.sgb_colors = parse_flag(value);
    } else if (key == "sgb.cart_border") {
        p.sgb_cart_border = parse_flag(value);
    } else if (key == "diag.show_fps") {
        p.show_fps = parse_flag(value);
    } else if (key == "shader.active") {
        p.shader_active = value;
    } else if (key == "lan.enabled") {
        p.lan_enabled = parse_flag(value);
    } else if (key == "lan.uuid") {
        p.lan_uuid = value;
    } else if (key == "lan.nickname") {
        p.lan_nickname = value;
    } else if (key == "link.port") {
        read_number_in(value, 1, 65535, &p.link_port);
    } else if (key == "relay.url") {
        p.relay_url = value.substr(0, kRelayUrlMax);
    } else if (key == "relay.code") {
        p.relay_code = value.substr(0, kRelayCodeMax);
    } else if (key == "border.file") {
        p.border_file = value;
    } else if (starts_with(key, "game.")) {
        // The search starts after the five characters of "game.", and the first dot found ends the
        // game part. "game.abc.speed.max" gives game "abc" and name "speed.max", so a name may
        // hold dots while a game key may not. Lines with either part empty are dropped.
        const size_t dot = key.find('.', 5);
        if (dot == std::string::npos)
            return;
        const std::string game = key.substr(5, dot - 5), name = key.substr(dot + 1);
        if (!game.empty() && !name.empty())
            prefs_game_settings[game][name] = value;
    } else if (g_binding_lines && is_binding_key(key)) {
        g_binding_lines->read(key, value);
    }
}

} // namespace

bool prefs_read_file(const std::string &path, std::string *out) {
    FILE *f = open_regular_file(path.c_str(), "rb");
    if (!f)
        return false;
    char buf[4096];
    size_t n;
    // Text is appended, so callers pass an empty string to get the file alone.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    std::fclose(f);
    return true;
}

std::vector<std::string> prefs_split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = text.substr(start, nl - start);
        // Only NUL bytes go; a carriage return before the line feed stays. Trimming removes it
        // when a line is parsed, and foreign lines are written back with it.
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    return lines;
}

namespace {

// A text value as written: a line break would start a new line, so the value ends before it; a NUL byte
// has no place in a text file and is dropped.
std::string one_line(const std::string &value) {
    std::string line = value.substr(0, value.find_first_of("\r\n"));
    line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
    return line;
}

// The key of a line as the reader takes it: the trimmed text before the first "=", empty for comments,
// sections and lines without "=".
std::string line_key(const std::string &raw) {
    const std::string line = host_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == '[')
        return {};
    const size_t eq = line.find('=');
    return eq == std::string::npos ? std::string() : host_trim(line.substr(0, eq));
}

void add_line(std::string *out, const char *key, const std::string &value) {
    *out += key;
    *out += '=';
    *out += value;
    *out += '\n';
}

} // namespace

// Only the pointer is kept, so the struct must stay alive as long as loads and saves can run.
// Register it before the first load, or that load ignores the binding lines.
void prefs_set_binding_lines(const prefs_binding_lines_t *lines) {
    g_binding_lines = lines;
}

std::string prefs_path(void) {
    const char *dir = get_state_dir();
    if (!dir || !*dir)
        return "runtime_prefs.ini";
    std::string joined = dir;
    if (joined.back() != '/' && joined.back() != '\\')
        joined += '/';
    joined += "runtime_prefs.ini";
    return normalize_path(joined.c_str());
}

void load_prefs(void) {
    load_prefs_from(prefs_path());
}

bool save_prefs(void) {
    return save_prefs_to(prefs_path());
}

void load_prefs_from(const std::string &path) {
    // These defaults stand for keys the file lacks. Fields not assigned here, such as window_scale
    // or palette, keep their value in memory unless a line sets them, so a second load doesn't
    // return them to their start values.
    host_prefs.audio_enabled = true;
    host_prefs.audio_muted = false;
    host_prefs.audio_volume_percent = 100;
    host_prefs.audio_device_name.clear();
    host_prefs.audio_latency_ms = 80;
    if (g_binding_lines)
        g_binding_lines->reset();
    state_status_text.clear();
    host_prefs.savestate_slot = 0;
    max_speed_on = false;
    prefs_game_settings.clear();

    std::string text;
    if (!path.empty() && prefs_read_file(path, &text)) {
        // Whole lines are read however long they are, so the tail of a long value is never taken as a
        // line of its own.
        for (const std::string &line : prefs_split_lines(text))
            read_line(line);
    }
    // Runs even when the file is missing or unreadable, so the hooks always see a reset followed
    // by this call, with the lines that were read in between.
    if (g_binding_lines)
        g_binding_lines->after_load(path);
}

bool save_prefs_to(const std::string &path) {
    if (path.empty())
        return false;
    const host_prefs_t &p = host_prefs;
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    std::string out;
    add_line(&out, "audio.enabled", flag(p.audio_enabled));
    add_line(&out, "audio.muted", flag(p.audio_muted));
    add_line(&out, "audio.latency_ms", std::to_string(p.audio_latency_ms));
    add_line(&out, "audio.volume_percent", std::to_string(p.audio_volume_percent));
    add_line(&out, "audio.device_name", one_line(p.audio_device_name));
    add_line(&out, "window.scale", std::to_string(p.window_scale));
    add_line(&out, "video.fullscreen", std::to_string(p.fullscreen_mode));
    add_line(&out, "video.linear_filter", flag(p.linear_filter));
    add_line(&out, "video.palette", std::to_string(p.palette));
    add_line(&out, "video.widescreen", flag(p.widescreen));
    add_line(&out, "ui.theme", std::to_string(p.ui_theme));
    add_line(&out, "savestate.slot", std::to_string(p.savestate_slot));
    add_line(&out, "border.enabled", flag(p.border_enabled));
    add_line(&out, "sgb.colors", flag(p.sgb_colors));
    add_line(&out, "sgb.cart_border", flag(p.sgb_cart_border));
    add_line(&out, "diag.show_fps", flag(p.show_fps));
    if (!p.shader_active.empty())
        add_line(&out, "shader.active", one_line(p.shader_active));
    add_line(&out, "lan.enabled", flag(p.lan_enabled));
    if (!p.lan_uuid.empty())
        add_line(&out, "lan.uuid", one_line(p.lan_uuid));
    if (!p.lan_nickname.empty())
        add_line(&out, "lan.nickname", one_line(p.lan_nickname));
    add_line(&out, "link.port", std::to_string(p.link_port));
    // The length limit is applied here as well as on reading, because the field may have been set
    // from elsewhere in the program.
    add_line(&out, "relay.url", one_line(p.relay_url.substr(0, kRelayUrlMax)));
    add_line(&out, "relay.code", one_line(p.relay_code.substr(0, kRelayCodeMax)));
    if (p.border_enabled && !p.border_file.empty())
        add_line(&out, "border.file", one_line(p.border_file));
    for (const auto &[game, names] : prefs_game_settings)
        for (const auto &[name, value] : names)
            out += "game." + game + "." + name + "=" + one_line(value) + "\n";
    if (g_binding_lines)
        g_binding_lines->write(&out);

    // The old file is read before it is replaced, and its foreign lines go behind the host's own
    // in their old order. A line without "=" is compared whole, since substr with npos takes all
    // of it; comments and section headers thus match no host key and are kept. A comment such as
    // "# audio.muted=1" has the key "# audio.muted" and is kept too.
    std::string old;
    if (prefs_read_file(path, &old))
        for (const std::string &line : prefs_split_lines(old)) {
            const size_t eq = line.find('=');
            if (!is_host_key(host_trim(line.substr(0, eq))))
                out += line + "\n";
        }
    if (host_replace_file(path.c_str(), out.data(), out.size()))
        return true;
    gb_print_err("[SDL] Failed to save runtime prefs to %s\n", path.c_str());
    // The overlay's message line says so too: a setting that looks changed is not kept.
    state_status_text = "Settings not saved: cannot write " + path;
    return false;
}

// Without a running game there is no key to store under, so the call does nothing. A null value is
// stored as empty text; the entry is not removed.
void set_game_setting(const char *name, const char *value) {
    if (current_game_key.empty() || !name || !*name)
        return;
    prefs_game_settings[current_game_key][name] = value ? value : "";
}

void set_game_setting_int(const char *name, int value) {
    set_game_setting(name, std::to_string(value).c_str());
}

void set_game_setting_digit(const char *name, int value) {
    // Clamped to one character: 12 is stored as "9" and -3 as "0".
    const char digit[2] = {static_cast<char>('0' + (value < 0 ? 0 : value > 9 ? 9 : value)), '\0'};
    set_game_setting(name, digit);
}

bool prefs_other_value(const std::string &path, const char *key, std::string *value) {
    std::string text;
    if (!key || !prefs_read_file(path, &text))
        return false;
    // The first matching line wins here, while for the host's own keys a later line overrides an
    // earlier one. When no line matches, *value is left untouched.
    for (const std::string &line : prefs_split_lines(text))
        if (line_key(line) == key) {
            const std::string trimmed = host_trim(line);
            *value = host_trim(trimmed.substr(trimmed.find('=') + 1));
            return true;
        }
    return false;
}

bool prefs_set_other_value(const std::string &path, const char *key, const std::string &value) {
    if (!key || path.empty())
        return false;
    std::string old;
    std::vector<std::string> lines;
    if (prefs_read_file(path, &old))
        lines = prefs_split_lines(old);
    // The value is cut at its first line break, so it can't add further lines to the file.
    const std::string fresh = std::string(key) + "=" + one_line(value);
    bool replaced = false;
    // Only the first match is replaced, the same line prefs_other_value reads; later duplicates
    // stay as they are.
    for (std::string &line : lines)
        if (!replaced && line_key(line) == key) {
            line = fresh;
            replaced = true;
        }
    if (!replaced)
        lines.push_back(fresh);
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return host_replace_file(path.c_str(), out.data(), out.size());
}
