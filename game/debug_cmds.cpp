// The game's debug commands. Replies go out through the host's debug server, whose library the game links;
// the server hands the words it does not know to game_handle_debug_cmd through its host table.
#include "debug_cmds.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug_server.h"
#include "game_seam.h"
#include "input_auto.h"
#include "mod_table.h"
#include "mods_settings.h"
#include "ws_internal.h"
#include "ws_state.h"

namespace {

// Answers debug requests about the mods and the wide view, one JSON line at a time.
// mods_handle_command and game_debug_commands compare the command word and return 0 for a word
// they do not know, so the caller can try elsewhere. Handlers pull their arguments out of the raw
// line by text search, read or change the mod table, the wide-view state or the settings, and
// answer with the request's id. Commands that report lists mostly send a summary, one line per
// record and an end line; others pack their arrays into one reply. The record logs are rings
// addressed by a running count.
constexpr size_t kFieldSize = 96;                // a string member: 95 characters and the NUL
constexpr size_t kValueSize = 128;               // the "value" member of "vkra_mod_option"
constexpr size_t kEscapedSize = kJsonEscapeSize; // json_escape's output

// The string member key of line, at most size - 1 characters; 0 when missing or not a string.
int string_field(const char *line, const char *key, char *out, size_t size) {
    // Wherever this returns 0, out is left untouched, so a caller must not read it then.
    if (!line || !key)
        return 0;
    char quoted[64];
    // At most 61 characters of the key, two quotes and the NUL make exactly 64, so the closing
    // quote is present even when a long key is cut.
    std::snprintf(quoted, sizeof quoted, "\"%.61s\"", key);
    // A text search, not a parse: the first quoted occurrence in the line counts, at any depth of
    // nesting.
    const char *p = std::strstr(line, quoted);
    if (!p)
        return 0;
    // Starts behind the key's closing quote, so a colon inside the key does not count and blanks
    // before the colon are allowed.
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
    // Stops at the next quote, the end of the line or a full buffer. Escapes are not decoded, a
    // missing closing quote is accepted, and a text that is too long is cut without an error.
    while (p[n] && p[n] != '"' && n < size - 1)
        ++n;
    std::memcpy(out, p, n);
    out[n] = '\0';
    return 1;
}

// Absent and bad are kept apart because number_or answers them differently: a missing member takes
// the fallback, a malformed one ends the command with an error.
enum class member_t { absent, ok, bad };

// The numeric member key of line: the decimal integer after the first colon that follows the quoted key.
// Absent when the key or the colon is missing; bad when what follows the colon (after blanks) is not a
// whole decimal number in the 32-bit range ended by a comma, a closing brace, a blank or the line's end
// (a literal such as true, a quoted text or a fraction are bad).
member_t number_field(const char *line, const char *key, int32_t *value) {
    char quoted[72];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char *p = line ? std::strstr(line, quoted) : nullptr;
    if (!p)
        return member_t::absent;
    p = std::strchr(p + std::strlen(quoted), ':');
    if (!p)
        return member_t::absent;
    ++p;
    while (*p == ' ')
        ++p;
    // Checked before strtoll, which would itself accept a plus sign or leading white space: "+5"
    // and a tab before the digits are bad here. After a minus a digit must follow at once.
    const char *digits = *p == '-' ? p + 1 : p;
    if (*digits < '0' || *digits > '9')
        return member_t::bad;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    char *end = nullptr;
    // Parsed wider than the result, so 2147483648 comes back intact and fails the range test; a
    // number beyond 64 bits is caught by ERANGE. For 12.5 the parse stops at the point, which is
    // not an accepted ending.
    const long long number = std::strtoll(p, &end, 10);
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX ||
        (*end && *end != ',' && *end != '}' && *end != ' '))
        return member_t::bad;
    *value = static_cast<int32_t>(number);
    return member_t::ok;
}

// A numeric member or its fallback when absent; false after an error reply when it is not a number.
bool number_or(int id, const char *line, const char *key, int32_t fallback, int32_t *value) {
    // A false result means the error reply has gone out, so the caller must return without sending
    // another. In that case the value keeps what it held before.
    switch (number_field(line, key, value)) {
    case member_t::absent:
        *value = fallback;
        return true;
    case member_t::ok:
        return true;
    case member_t::bad:
        break;
    }
    dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"%s must be an integer\"}", id, key);
    return false;
}

// A text made safe to stand inside a JSON string of a reply.
struct escaped_t {
    // A null text becomes an empty one. A temporary made among the arguments of a reply lives
    // until the whole call has ended, so its body can be passed as a string there.
    explicit escaped_t(const char *text) { json_escape(text ? text : "", body); }
    char body[kEscapedSize];
};

// Appends text escaped for a JSON string, at most limit characters, never splitting an escape pair.
void append_escaped(char *out, size_t size, size_t &len, const char *text, size_t limit) {
    // Counts the characters written by this call, the added backslashes included, while len counts
    // the whole buffer. On entry len must be below size.
    size_t written = 0;
    for (const char *p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool pair = c == '"' || c == '\\';
        // A quote or a backslash takes two places, and both tests below count the pair as a unit.
        // With a limit of 2 the text a" gives just a, because the pair would need a third place.
        if (written + (pair ? 2 : 1) > limit || len + (pair ? 2 : 1) >= size)
            break;
        if (pair)
            out[len++] = '\\';
        // Control characters are not allowed raw inside a JSON string, so line breaks and tabs
        // turn into blanks.
        out[len++] = c < 32 ? ' ' : static_cast<char>(c);
        written += pair ? 2 : 1;
    }
    out[len] = '\0';
}

// The attribute has the compiler check the arguments against the format: the format is parameter 4
// and its values start at 5.
void append(char *out, size_t size, size_t &len, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
void append(char *out, size_t size, size_t &len, const char *fmt, ...) {
    // A full buffer turns further calls into no-ops, so a chain of appends needs no checks between
    // its steps.
    if (len >= size - 1)
        return;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(out + len, size - len, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted, not what fitted, so the sum is capped: with size 10,
    // len 6 and a text of 8, len becomes 9, the place of the NUL. A negative result leaves len as
    // it was.
    if (n > 0)
        len = std::min(size - 1, len + static_cast<size_t>(n));
}

// The table's callbacks are optional. Without last_error a refusal still gets a text.
const char *error_text(const ZephraLauncherCMods &t) {
    return t.last_error ? t.last_error(t.user) : "rejected";
}

void cmd_mod_enable(const ZephraLauncherCMods &t, int id, const char *line) {
    char package[kFieldSize], feature[kFieldSize];
    if (!json_string_field(line, "package", package) || !json_string_field(line, "feature", feature)) {
        dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"need package and feature\"}", id);
        return;
    }
    // Leaving out "enabled" switches the feature on; switching it off takes an explicit 0.
    int32_t enabled = 1;
    if (!number_or(id, line, "enabled", 1, &enabled))
        return;
    // A table without this callback counts as a refusal, so the reply still goes out, with ok
    // false and an error text.
    const int ok = t.set_feature_enabled ? t.set_feature_enabled(t.user, package, feature, enabled) : 0;
    dbg_reply("{\"id\":%d,\"ok\":%s,\"package\":\"%s\",\"feature\":\"%s\",\"enabled\":%d,\"error\":\"%s\"}",
              id, ok ? "true" : "false", escaped_t(package).body, escaped_t(feature).body, enabled,
              escaped_t(ok ? "" : error_text(t)).body);
}

void cmd_mod_option(const ZephraLauncherCMods &t, int id, const char *line) {
    char package[kFieldSize], feature[kFieldSize], option[kFieldSize], value[kValueSize];
    // The value is read with string_field directly because its buffer is larger: 127 characters
    // instead of 95. It has to be quoted in the request; a bare number counts as missing.
    if (!json_string_field(line, "package", package) || !json_string_field(line, "feature", feature) ||
        !json_string_field(line, "option", option) || !string_field(line, "value", value, sizeof value)) {
        dbg_reply("{\"id\":%d,\"ok\":false,\"error\":\"need package, feature, option and value\"}", id);
        return;
    }
    const int ok = t.set_feature_option ? t.set_feature_option(t.user, package, feature, option, value) : 0;
    dbg_reply("{\"id\":%d,\"ok\":%s,\"option\":\"%s\",\"value\":\"%s\",\"error\":\"%s\"}", id,
              ok ? "true" : "false", escaped_t(option).body, escaped_t(value).body,
              escaped_t(ok ? "" : error_text(t)).body);
}

void cmd_mod_state(int id) {
    const mods_settings_t *s = mods_settings();
    const char *body = gb_active_body_name();
    // Margins are reported as 0 when there is an active body and a message says it is unsupported.
    // With no active body this is 1 and the name in the reply is empty.
    const int margins = body && ws_body_unsupported_message(body) ? 0 : 1;
    dbg_reply("{\"id\":%d,\"enabled\":%d,\"width\":%d,\"requested\":%d,\"dx\":%d,\"dx_available\":%d,"
              "\"body\":\"%s\","
              "\"margins\":%d,\"spawns\":%d,\"spawns_hooked\":%d}",
              id, game_compose_wide ? 1 : 0, game_wide_view_width, game_wide_width_setting, s->DX,
              mods_dx_patch_present(), escaped_t(body).body, margins, s->Spawns, ws_state().spawn_extend);
}

void cmd_width(int id, const char *line) {
    int32_t width = 0; // a missing member, like 0, changes nothing
    if (!number_or(id, line, "width", 0, &width))
        return;
    // Accepts -1 or 160 to 4096, where 160 is the width of the Game Boy screen. Any other number,
    // such as 100, is ignored without an error; the reply shows the setting in force, so the
    // client can tell.
    if (width == -1 || (width >= 160 && width <= 4096))
        game_wide_width_setting = width;
    dbg_reply("{\"id\":%d,\"requested\":%d}", id, game_wide_width_setting);
}

void cmd_buttons(int id, const char *line) {
    int32_t mask = 0;
    if (!number_or(id, line, "buttons", 0, &mask))
        return;
    // The position of a letter is its bit number: bit 0 is R, bit 4 is A, bit 7 is S. Higher bits
    // have no letter.
    static constexpr char kLetters[] = "RLUDABTS";
    // The rest of the array starts as zeros. The longest script takes 3 + 8 + 11 = 22 characters,
    // well within 32.
    char script[32] = "c0:";
    size_t len = 3;
    // With no buttons a dash fills the middle field of the token.
    if (mask == 0)
        script[len++] = '-';
    for (int bit = 0; bit < 8; ++bit)
        if (mask & (1 << bit))
            script[len++] = kLetters[bit];
    // The last field is the largest unsigned 32-bit number. A mask of 0x11 gives c0:RA:4294967295.
    std::snprintf(script + len, sizeof script - len, ":4294967295");
    parse_input_tokens(script);
    dbg_reply("{\"id\":%d,\"ok\":true}", id);
}

void cmd_flip_log(int id) {
    const ws_state_t &s = ws_state();
    // The count is read once, so the summary, the loop and the end line agree on it.
    const uint32_t seq = s.flip_log_seq;
    // The oldest record still in the ring: once five more records than there are slots have been
    // written, the first five are overwritten and this is 5.
    const uint32_t first = seq > static_cast<uint32_t>(kWsFlipSlots) ? seq - kWsFlipSlots : 0;
    dbg_reply("{\"id\":%d,\"ok\":true,\"seq\":%u,\"first\":%u,\"flips\":%u,\"debounced\":%u,\"narrowed\":%u,"
              "\"debounce\":%d}",
              id, seq, first, s.flips, s.debounced, s.narrowed, 6);
    for (uint32_t n = first; n < seq; ++n) {
        // n is the record's running number and the remainder its slot, so the numbers a client
        // sees keep rising although slots are reused.
        const ws_flip_record_t &r = s.flip_log[n % kWsFlipSlots];
        // The scores go through int16_t, so a stored 0xFFFF is reported as -1.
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

void cmd_gate_log(int id, const char *line) {
    const ws_state_t &s = ws_state();
    const uint32_t seq = s.gate_log_seq;
    int32_t since_given = 0, limit_given = 64;
    // Evaluation stops at the first malformed member, so the client gets one error reply and not
    // two.
    if (!number_or(id, line, "since", 0, &since_given) || !number_or(id, line, "limit", 64, &limit_given))
        return;
    // A negative number turns into a very large one here: -1 becomes 4294967295, which lies past
    // any smaller count, and no records are listed.
    const uint32_t since = static_cast<uint32_t>(since_given);
    const int32_t limit = std::clamp<int32_t>(limit_given, 1, kWsGateSlots);
    const uint32_t oldest = seq > static_cast<uint32_t>(kWsGateSlots) ? seq - kWsGateSlots : 0;
    uint32_t first = std::max(oldest, since);
    // Keeps the newest records when there are more than the limit: seq 100, first 0 and limit 64
    // start at 36. The test first < seq prevents the unsigned subtraction from wrapping when since
    // lies beyond the log.
    if (first < seq && seq - first > static_cast<uint32_t>(limit))
        first = seq - static_cast<uint32_t>(limit);
    // Counts the records after since that the ring has already overwritten: with oldest 40 and
    // since 10 it is 30. Records left out because of the limit are not counted.
    const uint32_t dropped = seq > static_cast<uint32_t>(kWsGateSlots) && oldest > since ? oldest - since : 0;
    char reasons[512];
    size_t len = 0;
    reasons[0] = '\0';
    // Builds the inside of a JSON object, one count for each reason name; the braces come from the
    // reply's format.
    for (int r = 0; r < kWsReasons; ++r)
        append(reasons, sizeof reasons, len, "%s\"%s\":%u", r ? "," : "", ws_reason_name(r),
               s.reason_counts[r]);
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"seq\":%u,\"first\":%u,\"dropped\":%u,\"frames\":%u,\"scored\":%u,\"flips\":"
        "%u,"
        "\"fallbacks\":%u,\"debounced\":%u,\"narrowed\":%u,\"narrowed_model\":%u,\"pillarbox_model\":%u,"
        "\"held\":%u,\"held_runs\":%u,\"attr_byte_diff\":%u,\"reasons\":{%s}}",
        id, seq, first, dropped, s.gate_frames, s.gate_scene, s.flips, s.fallbacks, s.debounced, s.narrowed,
        s.narrowed_model, s.pillarbox_model, s.held, s.held_runs, s.attr_byte_diff, reasons);
    for (uint32_t n = first; n < seq; ++n) {
        const ws_gate_record_t &g = s.gate_log[n % kWsGateSlots];
        char cells[512];
        size_t clen = 0;
        append(cells, sizeof cells, clen, "[");
        // Lists at most four cells, even when cell_count is higher.
        for (int c = 0; c < std::min<int>(g.cell_count, 4); ++c) {
            const ws_cell_record_t &cell = g.cells[c];
            append(
                cells, sizeof cells, clen,
                "%s{\"tx\":%u,\"ty\":%u,\"block\":%u,\"tile\":%u,\"hw_tile\":%u,\"attr\":%u,\"hw_attr\":%u,"
                "\"flags\":%u}",
                c ? "," : "", cell.column, cell.row, cell.block, cell.predicted_tile, cell.hardware_tile,
                cell.predicted_attributes, cell.hardware_attributes, cell.flags);
        }
        append(cells, sizeof cells, clen, "]");
        dbg_reply("{\"id\":%d,\"ok\":true,\"seq\":%u,\"frame\":%u,\"reason\":\"%s\",\"mode\":%u,\"lcdc\":%u,"
                  "\"wy\":%u,"
                  "\"wx\":%u,\"bonus\":%u,\"transition\":%u,\"cgb\":%u,\"tileset\":%u,\"wram_bank\":%u,"
                  "\"ram_bank\":%u,\"rom_bank\":%u,\"ly\":%u,\"cam\":[%d,%d],\"left\":%d,\"top\":%d,"
                  "\"score\":[%d,%d],\"attr_score\":[%d,%d],\"prio_diff\":%d,\"cells\":%s}",
                  id, n, g.frame, ws_reason_name(g.reason), g.mode, g.lcdc, g.wy, g.wx, g.bonus, g.transition,
                  g.cgb, g.tileset, g.wram_bank, g.ram_bank, g.rom_bank, g.ly,
                  static_cast<int16_t>(g.camera_x), static_cast<int16_t>(g.camera_y),
                  static_cast<int16_t>(g.left), static_cast<int16_t>(g.top), static_cast<int16_t>(g.score[0]),
                  static_cast<int16_t>(g.score[1]), static_cast<int16_t>(g.attr_score[0]),
                  static_cast<int16_t>(g.attr_score[1]), static_cast<int16_t>(g.attr_prio_diff), cells);
    }
    // Marks the end of the list. Sending this seq back as since makes the next request start at
    // the first record not yet seen.
    dbg_reply("{\"id\":%d,\"ok\":true,\"end\":true,\"seq\":%u}", id, seq);
}

// Appends one array element when it fits whole within the array's text limit (the closing bracket
// included); false when it does not.
bool append_element(char *out, size_t limit, size_t &len, const char *element) {
    // The extra place is for the closing bracket. With the 8191-byte array the limit is 8190:
    // elements reach at most 8189 characters, the bracket makes 8190 and the NUL takes the last
    // byte. When it returns false the array is unchanged.
    const size_t n = std::strlen(element);
    if (len + n + 1 > limit)
        return false;
    std::memcpy(out + len, element, n + 1);
    len += n;
    return true;
}

void cmd_spawn_state(int id) {
    const ws_state_t &s = ws_state();
    // Static keeps the 8 KB off the stack. Each call starts the text anew, so two calls must not
    // overlap.
    static char records[8191];
    size_t rlen = 1;
    records[0] = '[';
    records[1] = '\0';
    int shown = 0, truncated = 0;
    for (int i = 0; i < 84; ++i) {
        // Records are six bytes long and the first one listed starts at offset 6. The last
        // possible one, i = 83, starts at 504, guest address 0xACF8.
        const int offset = 6 + 6 * i; // guest 0xAB06 onwards
        const uint8_t *r = &s.spawn_table[offset];
        // A first byte of 255 ends the table before the 84 places are used up.
        if (r[0] == 255)
            break;
        char element[96];
        // The position is stored high byte first: 01 20 gives 288. The flag index is the offset
        // divided by six, so the first record listed uses flag 1, not flag 0.
        std::snprintf(element, sizeof element, "%s{\"a\":%u,\"x\":%u,\"f\":%u,\"seen\":%u}", shown ? "," : "",
                      0xAB00u + offset, (r[0] << 8) | r[1], r[2], s.spawn_record_flags[offset / 6]);
        // Stops at the first element that does not fit and sets the flag, so the array remains
        // valid JSON and the client knows that it is incomplete.
        if (!append_element(records, sizeof records - 1, rlen, element)) {
            truncated = 1;
            break;
        }
        ++shown;
    }
    // There is room for this bracket because append_element kept a place free for it.
    std::strcat(records, "]");
    static char skips[5119];
    size_t slen = 1;
    skips[0] = '[';
    skips[1] = '\0';
    int skips_shown = 0, skips_truncated = 0;
    const uint32_t total = s.skip_total;
    // Walks the ring from the oldest entry still held to the newest, as the log commands do.
    for (uint32_t n = total > static_cast<uint32_t>(kWsSkipSlots) ? total - kWsSkipSlots : 0; n < total;
         ++n) {
        const ws_skip_record_t &k = s.spawn_skips[n % kWsSkipSlots];
        char element[160];
        std::snprintf(
            element, sizeof element,
            "%s{\"frame\":%d,\"cam_x\":%d,\"edge\":%d,\"prev_edge\":%d,\"x\":%d,\"a\":%d,\"stepped\":%d}",
            skips_shown ? "," : "", k.frame, k.camera_x, k.scan_edge, k.prev_edge, k.record_x, k.record_addr,
            k.stepped_over);
        if (!append_element(skips, sizeof skips - 1, slen, element)) {
            skips_truncated = 1;
            break;
        }
        ++skips_shown;
    }
    std::strcat(skips, "]");
    dbg_reply("{\"id\":%d,\"ok\":true,\"extend\":%d,\"level\":%d,\"cursor\":%d,\"passed\":%u,\"spawned\":%u,"
              "\"jumped\":%u,\"seek\":%u,\"stepped_over\":%u,\"scans\":%u,\"ungated\":%u,\"records\":%s,"
              "\"records_shown\":%d,\"records_truncated\":%d,\"skips\":%s,\"skips_shown\":%d,"
              "\"skips_truncated\":%d,\"skip_total\":%u}",
              id, s.spawn_extend, s.level, s.spawn_cursor, s.spawn_passed, s.spawn_spawned, s.spawn_jumped,
              s.spawn_seek, s.spawn_stepped_over, s.spawn_scans, s.spawn_ungated, records, shown, truncated,
              skips, skips_shown, skips_truncated, total);
}

void cmd_sprites(int id) {
    const ws_state_t &s = ws_state();
    // The count here is the stored one; the list below is clamped to the size of the object array,
    // so it can be shorter.
    dbg_reply("{\"id\":%d,\"ok\":true,\"count\":%d,\"left\":%d,\"top\":%d,\"view_left\":%d,\"width\":%d,"
              "\"bounds\":[%d,%d],\"captures\":%u}",
              id, s.sprites, s.left, s.top, s.view_left, game_wide_view_width, s.bounds[0], s.bounds[1],
              s.captures);
    const int count = std::clamp(s.sprites, 0, kWsMaxObjects);
    for (int i = 0; i < count; ++i) {
        const ws_object_t &o = s.objects[i];
        dbg_reply(
            "{\"id\":%d,\"ok\":true,\"i\":%d,\"x\":%d,\"y\":%d,\"tile\":%u,\"attr\":%u,\"src\":\"tap\"}", id,
            i, o.x, o.y, o.tile, o.attributes);
    }
    // The second list comes from the captured sprite table, 40 entries of four bytes: y, x, tile
    // and attributes. Its index starts again at 0, so "src" tells the two lists apart.
    for (int i = 0; i < 40; ++i) {
        const uint8_t *e = &s.oam[4 * i];
        // In the sprite table y is the screen line plus 16, so 0 and anything from 160 up lies
        // wholly off the 144 lines and is left out.
        if (e[0] < 1 || e[0] > 159)
            continue;
        // Takes off the hardware offsets of 8 and 16 and adds the view's origin: with left 100 a
        // stored x of 8 is reported as 100. Entries with x at 0 or from 168 up are off the screen
        // sideways; they are still sent, marked oam_clipped.
        dbg_reply("{\"id\":%d,\"ok\":true,\"i\":%d,\"x\":%d,\"y\":%d,\"tile\":%u,\"attr\":%u,\"oam_x\":%u,"
                  "\"oam_y\":%u,\"src\":\"%s\"}",
                  id, i, s.left + e[1] - 8, s.top + e[0] - 16, e[2], e[3], e[1], e[0],
                  e[1] >= 1 && e[1] <= 167 ? "oam" : "oam_clipped");
    }
    dbg_reply("{\"id\":%d,\"ok\":true,\"end\":true}", id);
}

void cmd_score_map(int id) {
    const ws_state_t &s = ws_state();
    const int scx = s.regs[1], scy = s.regs[2];
    // Each of the 18 rows has 24 characters: a comma, two quotes and room for up to 21 cells.
    char map[18 * 24 + 1];
    size_t mlen = 0;
    map[0] = '\0';
    for (int ty = 0; ty < kWsCellRows; ++ty) {
        append(map, sizeof map, mlen, "%s\"", ty ? "," : "");
        // The two low flag bits pick the letter: 0 a point, 1 a t, 2 an a, and 3, with both bits
        // set, a b.
        for (int tx = 0; tx < kWsCellColumns; ++tx)
            append(map, sizeof map, mlen, "%c", ".tab"[s.cell_flags[ty][tx] & 3]);
        append(map, sizeof map, mlen, "\"");
    }
    char misses[2048];
    size_t len = 1;
    misses[0] = '[';
    misses[1] = '\0';
    int listed = 0;
    for (int ty = 0; ty < kWsCellRows && listed < 12; ++ty) {
        for (int tx = 0; tx < kWsCellColumns && listed < 12; ++tx) {
            // Tests the whole flag byte, while the map shows just its two low bits.
            if (!s.cell_flags[ty][tx])
                continue;
            const int wx = s.left + 8 * tx, wy = s.top + 8 * ty;
            // The tile map is 32 by 32 cells and wraps both ways. With scx 250 the first column is
            // 31, so tx 3 is 34 and wraps to column 2.
            const int cell = ((scy / 8 + ty) % 32) * 32 + (scx / 8 + tx) % 32;
            const int block_row = wy / 16;
            // The remainder of a negative number is negative in C++, so 256 is added and the
            // remainder taken again: wx -16 gives -1 and then column 255.
            const int block_column = ((wx / 16) % 256 + 256) % 256;
            // Rows outside the block map (below it, or above the level) read as block 0.
            const uint8_t block =
                block_row >= 0 && block_row < 48 ? s.block_map[block_row * 256 + block_column] : 0;
            // Picks the quarter of the 16-pixel block, row parity times two plus column parity.
            // With top 8 and left 0, the cell ty 0, tx 1 has odd row and odd column: q is 3, the
            // lower right quarter.
            const int q = 2 * ((ty & 1) ^ ((s.top >> 3) & 1)) + ((tx & 1) ^ ((s.left >> 3) & 1));
            // A block has four consecutive tiles, so block 5 with q 3 reads entry 23. Blocks with
            // the top bit set count as tile 255, and the remainder keeps the index inside the
            // table.
            const uint8_t tile = block & 0x80 ? 255 : s.block_tiles[(block * 4 + q) % sizeof s.block_tiles];
            char element[256];
            // The hardware tile comes from the map at 0x1800 in the first video bank, and its
            // attributes from the same cell one bank (0x2000) further on. The predicted attribute
            // is 0 unless attr_table is 1.
            std::snprintf(element, sizeof element,
                          "%s{\"tx\":%d,\"ty\":%d,\"wx\":%d,\"wy\":%d,\"cell\":%u,\"block\":%u,\"tile\":%u,"
                          "\"hw_tile\":%u,\"attr\":%u,\"hw_attr\":%u}",
                          listed ? "," : "", tx, ty, wx, wy, static_cast<unsigned>(cell), block, tile,
                          s.vram[0x1800 + cell], s.attr_table == 1 ? s.tile_attrs[tile] : 0u,
                          s.vram[0x2000 + 0x1800 + cell]);
            if (!append_element(misses, sizeof misses - 1, len, element))
                break;
            ++listed;
        }
    }
    std::strcat(misses, "]");
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"score\":[%d,%d],\"attr_score\":[%d,%d],\"scx\":%d,\"scy\":%d,\"left\":%d,"
        "\"top\":%d,\"map\":[%s],\"misses\":%s}",
        id, s.score[0], s.score[1], s.attr_score[0], s.attr_score[1], scx, scy, s.left, s.top, map, misses);
}

const char *death_cause_name(int32_t cause) {
    // Indexed by the stored cause, so the order of the names must follow its values; anything
    // outside 0 to 3 becomes a question mark.
    static constexpr const char *kNames[4] = {"vanilla", "extended", "failclosed", "other"};
    return cause >= 0 && cause < 4 ? kNames[cause] : "?";
}

int32_t guest_word(const gb_context_t *ctx, uint16_t addr) {
    // Low byte first: 34 at the address and 12 after it give 0x1234. The cast makes the second
    // address wrap from 0xFFFF to 0.
    return ws_peek8(ctx, addr) | ws_peek8(ctx, static_cast<uint16_t>(addr + 1)) << 8;
}

void cmd_fireballs(int id, const char *line) {
    int32_t since = 0;
    if (!number_or(id, line, "since", 0, &since))
        return;
    const ws_state_t &s = ws_state();
    const gb_context_t *ctx = s.ctx;
    // Without a machine the live values are reported as 0 instead of being read; the captured
    // values in the same reply do not need one.
    const int32_t live_camera = ctx ? guest_word(ctx, 0xFFCA) : 0;
    // The reach extends 32 pixels past the view on both sides: view_left 100 and view_width 256
    // give 68 to 388. The same 32 is sent as the overshoot and used again by cmd_view, so a change
    // has to cover them all.
    dbg_reply(
        "{\"id\":%d,\"ok\":true,\"extend\":%d,\"wide\":%d,\"valid\":%d,\"view_left\":%d,\"view_width\":%d,"
        "\"cam_x\":%d,\"camera_live\":%d,\"reach\":[%d,%d],\"overshoot\":%d,\"kept\":%u,\"killed\":%u,"
        "\"vanilla\":%u,\"failclosed\":%u,\"unmatched\":%u,\"hidden\":%u,\"deaths\":%u,\"frame\":%d}",
        id, s.spawn_extend, s.wide, s.valid, s.view_left, s.view_width, s.camera_x, live_camera,
        s.view_left - 32, s.view_left + s.view_width + 32, 32, s.fb_kept, s.fb_killed, s.fb_vanilla,
        s.fb_failclosed, s.fb_unmatched, s.fb_hidden, s.fb_deaths, s.frame);
    if (ctx) {
        for (int slot = 0; slot < 2; ++slot) {
            // The two slots lie 16 bytes apart, at offsets 0x880 and 0x890. The first byte tells
            // whether the slot is in use, then y and x follow low byte first, then the direction.
            const uint32_t base = 0x880u + 0x10u * slot;
            const int live = ws::eram_byte(ctx, base) != 0;
            const int32_t y = ws::eram_byte(ctx, base + 1) | ws::eram_byte(ctx, base + 2) << 8;
            const int32_t x = ws::eram_byte(ctx, base + 3) | ws::eram_byte(ctx, base + 4) << 8;
            // The relative position adds 80, half of the 160-pixel screen, so a fireball at the
            // camera's x is reported at 80.
            dbg_reply(
                "{\"id\":%d,\"ok\":true,\"slot\":%d,\"live\":%d,\"x\":%d,\"y\":%d,\"dir\":%u,\"rel\":%d}", id,
                slot, live, x, y, ws::eram_byte(ctx, base + 5), x - live_camera + 80);
        }
    }
    const uint32_t deaths = s.fb_deaths;
    uint32_t first = deaths > static_cast<uint32_t>(kWsDeathSlots) ? deaths - kWsDeathSlots : 0;
    // Starts at the later of the oldest record held and since. A negative since becomes a very
    // large number here, and no deaths are listed.
    first = std::max(first, static_cast<uint32_t>(since));
    for (uint32_t n = first; n < deaths; ++n) {
        const ws_death_record_t &d = s.death_log[n % kWsDeathSlots];
        dbg_reply(
            "{\"id\":%d,\"ok\":true,\"seq\":%u,\"death\":true,\"frame\":%u,\"slot\":%d,\"x\":%d,\"y\":%d,"
            "\"rel\":%d,\"dir\":%d,\"cam_x\":%d,\"view_left\":%d,\"view_width\":%d,\"cause\":\"%s\"}",
            id, n, static_cast<uint32_t>(d.frame), d.slot, d.world_x, d.world_y, d.screen_x, d.direction,
            d.camera_x, d.view_left, d.view_width, death_cause_name(d.cause));
    }
    // The count to send as since next time, which then lists just the deaths recorded after this
    // reply, as far as the ring still holds them.
    dbg_reply("{\"id\":%d,\"ok\":true,\"end\":true,\"seq\":%u}", id, deaths);
}

void cmd_view(int id) {
    const ws_state_t &s = ws_state();
    const gb_context_t *ctx = s.ctx;
    const int tileset = ctx ? ws::eram_selected(ctx, 0x269) : 0;
    const int transition = ctx ? ws::eram_selected(ctx, 0x20E) : 0;
    // Read from the running machine now, unlike the camera values in the state; the reply carries
    // both so that they can be compared. The same goes for the two scroll registers.
    const int32_t live_x = ctx ? guest_word(ctx, 0xFFCA) : 0;
    const int32_t live_y = ctx ? guest_word(ctx, 0xFFC8) : 0;
    const int scy_live = ctx ? ws_peek8(ctx, REG_SCY) : 0;
    const int scx_live = ctx ? ws_peek8(ctx, REG_SCX) : 0;
    // The first background colour as the hardware stores it, 16 bits with the low byte first.
    const unsigned pal0 = s.bg_palette_ram[0] | s.bg_palette_ram[1] << 8;
    // Values 1 to 12 are sent by name, all others as an empty text.
    const char *overlay = s.overlay >= 1 && s.overlay <= 12 ? ws_reason_name(s.overlay) : "";
    // The arguments must stay in the order of the format. Some pairs are mixed: paint_score is
    // sent with score[1] as its second number, and spawn_reads alternates the high and low counts
    // of index 0 and then index 1.
    dbg_reply(
        "{\"id\":%d,\"valid\":%d,\"mode\":%d,\"width\":%d,\"left\":%d,\"top\":%d,\"view_left\":%d,\"camera_"
        "x\":%d,"
        "\"camera_y\":%d,\"bounds\":[%d,%d],\"score\":[%d,%d],\"attr_score\":[%d,%d],\"paint_score\":[%d,%d],"
        "\"attr_prio_diff\":%d,\"cgb\":%d,\"attr_table\":%d,\"tileset\":%d,\"sprites\":%d,\"captures\":%u,"
        "\"capture_frames\":%u,\"widened\":%u,\"dropped\":%u,\"fallbacks\":%u,\"gate_scene\":%u,"
        "\"gate_tile_fail\":%u,\"gate_attr_fail\":%u,\"reject\":\"%s\",\"flips\":%u,\"gate_frames\":%u,"
        "\"gate_log_seq\":%u,\"attr_byte_diff\":%u,\"wide\":%d,\"fail_run\":%d,\"debounced\":%u,\"narrowed\":"
        "%u,"
        "\"narrowed_model\":%u,\"pillarbox_model\":%u,\"debounce\":%d,\"overlay\":\"%s\",\"held\":%u,"
        "\"held_runs\":%u,\"used_bgp\":%u,\"used_bg_pal0\":%u,\"scroll_offpage\":%u,\"camera_live\":[%d,%d],"
        "\"scy_live\":%d,\"scx_live\":%d,\"transition_flag\":%d,\"scy\":%d,\"scx\":%d,\"emitted\":%u,"
        "\"sprite_pal_mask\":%u,\"sprite_bank1\":%u,\"spawn_extend\":%d,\"spawn_edge\":[%d,%d],"
        "\"spawn_reach\":[%d,%d],\"spawn_lag\":[%d,%d],\"spawn_reads\":[%u,%u,%u,%u],\"spawn_unpaired\":%u,"
        "\"spawn_resets\":%u,\"spawn_cursor\":%d,\"spawn_passed\":%u,\"spawn_spawned\":%u,\"spawn_jumped\":%"
        "u,"
        "\"spawn_seek\":%u,\"spawn_stepped_over\":%u,\"spawn_scans\":%u,\"spawn_ungated\":%u,\"fb_reach\":[%"
        "d,%d],"
        "\"fb_kept\":%u,\"fb_killed\":%u,\"fb_vanilla\":%u,\"fb_failclosed\":%u,\"fb_unmatched\":%u,"
        "\"fb_hidden\":%u,\"fb_deaths\":%u,\"frame\":%d}",
        id, s.valid, s.mode, game_wide_view_width, s.left, s.top, s.view_left, s.camera_x, s.camera_y,
        s.bounds[0], s.bounds[1], s.score[0], s.score[1], s.attr_score[0], s.attr_score[1], s.paint_score,
        s.score[1], s.attr_prio_diff, s.cgb, s.attr_table, tileset, s.sprites, s.captures, s.capture_frames,
        s.widened, s.dropped, s.fallbacks, s.gate_scene, s.gate_tile_fail, s.gate_attr_fail,
        ws_reason_name(s.reject), s.flips, s.gate_frames, s.gate_log_seq, s.attr_byte_diff, s.wide,
        s.fail_run, s.debounced, s.narrowed, s.narrowed_model, s.pillarbox_model, 6, overlay, s.held,
        s.held_runs, s.regs[5], pal0, s.scroll_offpage, live_x, live_y, scy_live, scx_live, transition,
        s.regs[2], s.regs[1], s.emitted, s.sprite_pal_mask, s.sprite_bank1, s.spawn_extend, s.spawn_edge[0],
        s.spawn_edge[1], s.spawn_reach[0], s.spawn_reach[1], s.spawn_lag[0], s.spawn_lag[1],
        s.spawn_reads_high[0], s.spawn_reads_low[0], s.spawn_reads_high[1], s.spawn_reads_low[1],
        s.spawn_unpaired, s.spawn_resets, s.spawn_cursor, s.spawn_passed, s.spawn_spawned, s.spawn_jumped,
        s.spawn_seek, s.spawn_stepped_over, s.spawn_scans, s.spawn_ungated, s.view_left - 32,
        s.view_left + s.view_width + 32, s.fb_kept, s.fb_killed, s.fb_vanilla, s.fb_failclosed,
        s.fb_unmatched, s.fb_hidden, s.fb_deaths, s.frame);
}

// Hands a probe request to one of the server's own commands: the whole line when it names a "path", else
// the default request. 0 while the server does not offer the command, so it answers "unknown command".
int hand_over(int (*command)(int, const char *), int id, const char *line, const char *fallback) {
    // The command's own result is passed on unchanged. Without a path, vkra_save and vkra_load get
    // the same default file, so a load picks up what the last such save wrote.
    return command(id, line && std::strstr(line, "\"path\"") ? line : fallback);
}

} // namespace

int json_string_field(const char *line, const char *key, char *out) {
    // Callers must supply kFieldSize (96) bytes; the parameter is a bare pointer, so nothing here
    // checks it. Longer texts are cut to 95 characters.
    return string_field(line, key, out, kFieldSize);
}

void mods_features_json(int id) {
    const ZephraLauncherCMods &t = *mods_fill_table();
    // The whole listing is built as a single line in this static buffer and queued at the end, so
    // the function must not be entered again while it runs.
    static char out[8192];
    size_t len = 0;
    const int count = t.feature_count ? t.feature_count(t.user) : 0;
    append(out, sizeof out, len, "{\"id\":%d,\"ok\":true,\"count\":%d,\"features\":[", id, count);
    for (int i = 0; i < count && t.describe_feature; ++i) {
        ZephraLauncherCModFeature f;
        // Cleared on each round, so a member the callback leaves alone does not keep the text of
        // the feature before.
        std::memset(&f, 0, sizeof f);
        // A failed description ends the list early, while "count" has already been written; it can
        // therefore be larger than the number of features listed.
        if (!t.describe_feature(t.user, i, &f))
            break;
        append(out, sizeof out, len, "%s{\"package\":\"%s\",\"feature\":\"%s\",\"name\":\"", i ? "," : "",
               f.package_id, f.id);
        // The limits on these texts apply to the escaped form, so a name full of quotes is cut
        // after 127 of them.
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
    dbg_enqueue_line(out);
}

int mods_handle_command(const char *cmd, int id, const char *line) {
    mods_settings(); // the first debug command of any kind loads the settings
    const ZephraLauncherCMods &t = *mods_fill_table();
    // A null command is refused only after the settings have been loaded, so even that call has
    // the loading as its effect.
    if (!cmd)
        return 0;
    if (std::strcmp(cmd, "vkra_mod_features") == 0)
        mods_features_json(id);
    else if (std::strcmp(cmd, "vkra_mod_enable") == 0)
        cmd_mod_enable(t, id, line);
    else if (std::strcmp(cmd, "vkra_mod_option") == 0)
        cmd_mod_option(t, id, line);
    else if (std::strcmp(cmd, "vkra_mod_commit") == 0) {
        // Here ok is sent as true even when saving fails; the outcome is in "committed", with the
        // reason in "error".
        const int ok = mods_save_settings(nullptr, nullptr);
        dbg_reply("{\"id\":%d,\"ok\":true,\"committed\":%d,\"error\":\"%s\"}", id, ok ? 1 : 0,
                  escaped_t(ok ? "" : error_text(t)).body);
    } else
        return 0;
    // Means that the word was recognised and answered, also when the answer was an error.
    return 1;
}

int game_debug_commands(const char *cmd, int id, const char *line) {
    if (!cmd)
        return 0;
    // Most branches end in the return of 1 below. The save, load and capture words return the
    // server command's own result instead, so a 0 from there reaches the caller as an unknown
    // command.
    if (std::strcmp(cmd, "vkra_mod_state") == 0)
        cmd_mod_state(id);
    else if (std::strcmp(cmd, "vkra_width") == 0)
        cmd_width(id, line);
    else if (std::strcmp(cmd, "vkra_buttons") == 0)
        cmd_buttons(id, line);
    else if (std::strcmp(cmd, "vkra_flip_log") == 0)
        cmd_flip_log(id);
    else if (std::strcmp(cmd, "vkra_gate_log") == 0)
        cmd_gate_log(id, line);
    else if (std::strcmp(cmd, "vkra_spawn_state") == 0)
        cmd_spawn_state(id);
    else if (std::strcmp(cmd, "vkra_sprites") == 0)
        cmd_sprites(id);
    else if (std::strcmp(cmd, "vkra_score_map") == 0)
        cmd_score_map(id);
    else if (std::strcmp(cmd, "vkra_fireballs") == 0)
        cmd_fireballs(id, line);
    else if (std::strcmp(cmd, "vkra_view") == 0)
        cmd_view(id);
    else if (std::strcmp(cmd, "vkra_save") == 0)
        return hand_over(dbg_save_state_json, id, line, "{\"path\":\"logs/probe.state\"}");
    else if (std::strcmp(cmd, "vkra_load") == 0)
        return hand_over(dbg_load_state_json, id, line, "{\"path\":\"logs/probe.state\"}");
    else if (std::strcmp(cmd, "vkra_capture") == 0)
        return hand_over(dbg_screenshot_json, id, line, "{\"path\":\"logs/probe.ppm\",\"recompose\":1}");
    else
        return 0;
    return 1;
}
