// The game's debug commands. Replies go out through the debug server of the host, which the game module
// does not link: its entries are weak references here, present in the program and in test doubles.
#include "debug_cmds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "body_select.h"
#include "mod_table.h"
#include "mods_settings.h"
#include "ws_state.h"

__attribute__((weak)) void dbg_reply(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
__attribute__((weak)) void dbg_enqueue_line(const char *text);
__attribute__((weak)) void parse_input_tokens(const char *text);

namespace {

constexpr size_t kFieldSize = 96;  // a string member: 95 characters and the NUL
constexpr size_t kValueSize = 128; // the "value" member of "vkra_mod_option"

// The string member key of line, at most size - 1 characters; 0 when missing or not a string.
int string_field(const char *line, const char *key, char *out, size_t size) {
    if (!line || !key)
        return 0;
    char quoted[64];
    std::snprintf(quoted, sizeof quoted, "\"%.61s\"", key);
    const char *p = std::strstr(line, quoted);
    if (!p)
        return 0;
    p = std::strchr(p + std::strlen(quoted), ':');
    if (!p)
        return 0;
    ++p;
    while (*p == ' ')
        ++p;
    if (*p != '"')
        return 0;
    ++p;
    size_t n = 0;
    while (p[n] && p[n] != '"' && n < size - 1)
        ++n;
    std::memcpy(out, p, n);
    out[n] = '\0';
    return 1;
}

// The numeric member key of line: the decimal integer after the first colon that follows the quoted key.
// false when the key or the colon is missing; a text without a number reads as 0.
bool number_field(const char *line, const char *key, int32_t *value) {
    char quoted[72];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char *p = line ? std::strstr(line, quoted) : nullptr;
    if (!p)
        return false;
    p = std::strchr(p + std::strlen(quoted), ':');
    if (!p)
        return false;
    *value = static_cast<int32_t>(std::strtoll(p + 1, nullptr, 10));
    return true;
}

int32_t number_or(const char *line, const char *key, int32_t fallback) {
    int32_t v = fallback;
    return number_field(line, key, &v) ? v : fallback;
}

// Appends text escaped for a JSON string, at most limit characters, never splitting an escape pair.
void append_escaped(char *out, size_t size, size_t &len, const char *text, size_t limit) {
    size_t written = 0;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool pair = c == '"' || c == '\\';
        if (written + (pair ? 2 : 1) > limit || len + (pair ? 2 : 1) >= size)
            break;
        if (pair)
            out[len++] = '\\';
        out[len++] = c < 32 ? ' ' : static_cast<char>(c);
        written += pair ? 2 : 1;
    }
    out[len] = '\0';
}

void append(char *out, size_t size, size_t &len, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void append(char *out, size_t size, size_t &len, const char *fmt, ...) {
    if (len >= size - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + len, size - len, fmt, ap);
    va_end(ap);
    if (n > 0)
        len = std::min(size - 1, len + static_cast<size_t>(n));
}

const char *error_text(const ZephraLauncherCMods &t) {
    return t.last_error ? t.last_error(t.user) : "rejected";
}

void cmd_mod_enable(const ZephraLauncherCMods &t, int id, const char *line) {
    char package[kFieldSize], feature[kFieldSize];
    if (!json_string_field(line, "package", package) || !json_string_field(line, "feature", feature)) {
        dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"need package and feature\"}", id);
        return;
    }
    const int32_t enabled = number_or(line, "enabled", 1);
    const int ok = t.set_feature_enabled ? t.set_feature_enabled(t.user, package, feature, enabled) : 0;
    dbg_reply("{\"id\":%d,\"ok\":%s,\"package\":\"%s\",\"feature\":\"%s\",\"enabled\":%d,\"error\":\"%s\"}",
              id, ok ? "true" : "false", package, feature, enabled, ok ? "" : error_text(t));
}

void cmd_mod_option(const ZephraLauncherCMods &t, int id, const char *line) {
    char package[kFieldSize], feature[kFieldSize], option[kFieldSize], value[kValueSize];
    if (!json_string_field(line, "package", package) || !json_string_field(line, "feature", feature) ||
        !json_string_field(line, "option", option) || !string_field(line, "value", value, sizeof value)) {
        dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"need package, feature, option and value\"}", id);
        return;
    }
    const int ok = t.set_feature_option ? t.set_feature_option(t.user, package, feature, option, value) : 0;
    dbg_reply("{\"id\":%d,\"ok\":%s,\"option\":\"%s\",\"value\":\"%s\",\"error\":\"%s\"}", id,
              ok ? "true" : "false", option, value, ok ? "" : error_text(t));
}

void cmd_mod_state(int id) {
    const mods_settings_t *s = mods_settings();
    const char *body = gb_active_body_name();
    const int margins = body && ws_body_unsupported_message(body) ? 0 : 1;
    dbg_reply("{\"id\":%d,\"enabled\":%d,\"width\":%d,\"requested\":%d,\"dx\":%d,\"dx_available\":%d,"
              "\"body\":\"%s\","
              "\"margins\":%d,\"spawns\":%d,\"spawns_hooked\":%d}",
              id, game_compose_wide ? 1 : 0, game_wide_view_width, game_wide_width_setting, s->DX,
              mods_dx_patch_present(), body ? body : "", margins, s->Spawns, ws_state().spawn_extend);
}

void cmd_width(int id, const char *line) {
    int32_t width = 0;
    if (number_field(line, "width", &width) && (width == -1 || (width >= 160 && width <= 4096)))
        game_wide_width_setting = width;
    dbg_reply("{\"id\":%d,\"requested\":%d}", id, game_wide_width_setting);
}

void cmd_buttons(int id, const char *line) {
    const int32_t mask = number_or(line, "buttons", 0);
    static constexpr char kLetters[] = "RLUDABTS";
    char script[32] = "c0:";
    size_t len = 3;
    if (mask == 0)
        script[len++] = '-';
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1 << bit))
            script[len++] = kLetters[bit];
    std::snprintf(script + len, sizeof script - len, ":4294967295");
    if (parse_input_tokens)
        parse_input_tokens(script);
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
}

void cmd_flip_log(int id) {
    const ws_state_t &s = ws_state();
    const uint32_t seq = s.flip_log_seq;
    const uint32_t first = seq > static_cast<uint32_t>(kWsFlipSlots) ? seq - kWsFlipSlots : 0;
    dbg_reply("{\"id\":%d,\"ok\":true,\"seq\":%u,\"first\":%u,\"flips\":%u,\"debounced\":%u,\"narrowed\":%u,"
              "\"debounce\":%d}",
              id, seq, first, s.flips, s.debounced, s.narrowed, 6);
    for (uint32_t n = first; n < seq; ++n) {
        const ws_flip_record_t &r = s.flip_log[n % kWsFlipSlots];
        dbg_reply(
            "{\"id\":%d,\"ok\":true,\"seq\":%u,\"frame\":%u,\"to_wide\":%u,\"reason\":\"%s\",\"mode\":%u,"
            "\"cgb\":%u,\"tileset\":%u,\"fail_run\":%u,\"cam\":[%d,%d],\"score\":[%d,%d],"
            "\"attr_score\":[%d,%d]}",
            id, n, r.frame, r.to_wide, ws_reason_name(r.reject), r.mode, r.cgb, r.tileset, r.fail_run,
            r.camera_x, r.camera_y, static_cast<int16_t>(r.score[0]), static_cast<int16_t>(r.score[1]),
            static_cast<int16_t>(r.attr_score[0]), static_cast<int16_t>(r.attr_score[1]));
    }
    dbg_reply("{\"id\":%d,\"ok\":true,\"end\":true,\"seq\":%u}", id, seq);
}

} // namespace

int json_string_field(const char *line, const char *key, char *out) {
    return string_field(line, key, out, kFieldSize);
}

void mods_features_json(int id) {
    const ZephraLauncherCMods &t = *mods_fill_table();
    static char out[8192];
    size_t len = 0;
    const int count = t.feature_count ? t.feature_count(t.user) : 0;
    append(out, sizeof out, len, "{\"id\":%d,\"ok\":true,\"count\":%d,\"features\":[", id, count);
    for (int i = 0; i < count && t.describe_feature; ++i) {
        ZephraLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!t.describe_feature(t.user, i, &f))
            break;
        append(out, sizeof out, len, "%s{\"package\":\"%s\",\"feature\":\"%s\",\"name\":\"", i ? "," : "",
               f.package_id, f.id);
        append_escaped(out, sizeof out, len, f.name, 254);
        append(out, sizeof out, len, "\",\"group\":\"");
        append_escaped(out, sizeof out, len, f.group, 190);
        append(out, sizeof out, len, "\",\"enabled\":%d,\"has_error\":%d,\"status\":\"", f.enabled,
               f.has_error);
        append_escaped(out, sizeof out, len, f.status, 510);
        append(out, sizeof out, len, "\",\"options\":[");
        for (int k = 0; k < f.option_count && t.describe_feature_option; ++k) {
            ZephraLauncherCModOption o;
            std::memset(&o, 0, sizeof o);
            if (!t.describe_feature_option(t.user, f.package_id, f.id, k, &o))
                break;
            append(out, sizeof out, len, "%s{\"id\":\"%s\",\"label\":\"", k ? "," : "", o.key);
            append_escaped(out, sizeof out, len, o.label, 254);
            append(out, sizeof out, len, "\",\"value\":\"");
            append_escaped(out, sizeof out, len, o.value, 254);
            append(out, sizeof out, len, "\"}");
        }
        append(out, sizeof out, len, "]}");
    }
    append(out, sizeof out, len, "]}");
    if (dbg_enqueue_line)
        dbg_enqueue_line(out);
}

int mods_handle_command(const char *cmd, int id, const char *line) {
    mods_settings(); // the first debug command of any kind loads the settings
    const ZephraLauncherCMods &t = *mods_fill_table();
    if (!cmd || !dbg_reply)
        return 0;
    if (std::strcmp(cmd, "vkra_mod_features") == 0)
        mods_features_json(id);
    else if (std::strcmp(cmd, "vkra_mod_enable") == 0)
        cmd_mod_enable(t, id, line);
    else if (std::strcmp(cmd, "vkra_mod_option") == 0)
        cmd_mod_option(t, id, line);
    else if (std::strcmp(cmd, "vkra_mod_commit") == 0) {
        const int ok = mods_save_settings(nullptr, nullptr);
        dbg_reply("{\"id\":%d,\"ok\":true,\"committed\":%d,\"error\":\"%s\"}", id, ok ? 1 : 0,
                  ok ? "" : error_text(t));
    } else
        return 0;
    return 1;
}

int game_debug_commands(const char *cmd, int id, const char *line) {
    if (!cmd || !dbg_reply)
        return 0;
    if (std::strcmp(cmd, "vkra_mod_state") == 0)
        cmd_mod_state(id);
    else if (std::strcmp(cmd, "vkra_width") == 0)
        cmd_width(id, line);
    else if (std::strcmp(cmd, "vkra_buttons") == 0)
        cmd_buttons(id, line);
    else if (std::strcmp(cmd, "vkra_flip_log") == 0)
        cmd_flip_log(id);
    else
        return 0;
    return 1;
}
