/*
 * Connects the input binding tables to the preferences file. binding_prefs_install hands the
 * preferences code four callbacks: one restores the defaults, one applies a single line, one
 * writes all the lines and one tidies up after a load. That last step makes sure no input drives
 * two slots of the same table, and when it had to drop a binding it patches the file in place, so
 * the next load does not meet the same conflict. The keyboard and controller tables are shared
 * global state, changed directly by these functions.
 */
#include "binding_prefs.h"

#include <cstring>

#include "gb.h"
#include "input_auto.h"
#include "prefs.h"
#include "replace_file.h"

namespace {

// A string shorter than the prefix compares unequal, so no length check is needed.
bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Splits "<prefix><action>.<slot>" into its action and slot; false unless both are valid.
bool split_binding_key(const std::string &key, size_t prefix_len, int *action, int *slot) {
    // The slot follows the last dot. In "keyboard.1" that dot is at 8, before the prefix length of
    // 9, so the key is refused. After a false return *action may hold a negative value and must
    // not be used as an index.
    const size_t dot = key.rfind('.');
    if (dot == std::string::npos || dot < prefix_len)
        return false;
    *action = action_from_name(key.substr(prefix_len, dot - prefix_len).c_str());
    const int64_t s = prefs_parse_number(key.c_str() + dot + 1);
    if (*action < 0 || s < 0 || s > 1)
        return false;
    *slot = static_cast<int>(s);
    return true;
}

// A value that is not understood leaves the slot as it was, so a damaged line does not unbind
// anything.
void read_keyboard_line(input_binding_t *slot, const std::string &value) {
    if (value == "none") {
        *slot = {BINDING_NONE, 0};
    } else if (starts_with(value, "key:")) {
        // Narrowed before the range test: a parsed -1 becomes 65535 and is refused.
        const uint16_t code = static_cast<uint16_t>(prefs_parse_number(value.c_str() + 4));
        if (code >= 1 && code <= 511)
            *slot = {BINDING_KEY, static_cast<int16_t>(code)};
    }
}

void read_controller_line(input_binding_t *slot, const std::string &value) {
    if (value == "none") {
        *slot = {BINDING_NONE, 0};
    } else if (starts_with(value, "button:")) {
        const uint16_t code = static_cast<uint16_t>(prefs_parse_number(value.c_str() + 7));
        if (code <= 20)
            *slot = {BINDING_BUTTON, static_cast<int16_t>(code)};
    } else if (starts_with(value, "axis:")) {
        // "axis:2:+" leaves "2:+", giving axis 2 in the positive direction; any sign text other
        // than "+" means negative. Without the second colon the slot is unbound rather than kept.
        const std::string fields = value.substr(5);
        const size_t colon = fields.find(':');
        if (colon == std::string::npos) {
            *slot = {BINDING_NONE, 0};
            return;
        }
        // The text passed still includes the colon and sign, so this relies on the parser stopping
        // at the colon.
        const uint16_t code = static_cast<uint16_t>(prefs_parse_number(fields.c_str()));
        if (code <= 5)
            *slot = {fields.substr(colon + 1) == "+" ? BINDING_AXIS_POS : BINDING_AXIS_NEG,
                     static_cast<int16_t>(code)};
    }
}

// Writes unbound slots too, in the "device.action.slot=value" form that read_binding_line takes
// apart.
void add_binding_lines(std::string *out, const char *device, const binding_table_t table) {
    for (int a = 0; a < kActionCount; ++a)
        for (int s = 0; s < kSlotsPerAction; ++s) {
            char text[64];
            binding_to_text(table[a][s], text);
            *out += std::string(device) + "." + action_name(a) + "." + std::to_string(s) + "=" + text + "\n";
        }
}

void reset_lines() {
    default_bindings();
}

void read_binding_line(const std::string &key, const std::string &value) {
    int action = 0, slot = 0;
    if (starts_with(key, "keyboard.")) {
        if (split_binding_key(key, 9, &action, &slot))
            read_keyboard_line(&keyboard_bindings[action][slot], value);
    } else if (starts_with(key, "controller.")) {
        if (split_binding_key(key, 11, &action, &slot))
            read_controller_line(&controller_bindings[action][slot], value);
    }
}

void write_binding_lines(std::string *out) {
    add_binding_lines(out, "keyboard", keyboard_bindings);
    add_binding_lines(out, "controller", controller_bindings);
}

void after_load(const std::string &path) {
    // The tables are checked separately, so a key and a controller input never conflict with each
    // other.
    const int cleared =
        resolve_saved_conflicts(keyboard_bindings, default_keyboard_bindings, "key") +
        resolve_saved_conflicts(controller_bindings, default_controller_bindings, "controller input");
    if (cleared > 0) {
        clear_held_inputs();
        rewrite_binding_prefs(path.c_str());
    }
    // Runs even when nothing was cleared, since the load itself may have changed the bindings.
    compose_joypad();
}

} // namespace

void binding_prefs_install(void) {
    // Static because the preferences code is given a pointer to it, which must stay valid after
    // this function returns.
    static const prefs_binding_lines_t lines = {reset_lines, read_binding_line, write_binding_lines,
                                                after_load};
    prefs_set_binding_lines(&lines);
}

// Leaves each valid binding in one slot of the table, changing the caller's table, and returns how
// many slots were emptied: an input found in three slots counts 2.
int resolve_saved_conflicts(binding_table_t table, const binding_table_t defaults, const char *label) {
    int cleared = 0;
    // Rank of a slot as keeper, lower is better: a user's choice, then slot 0, then the lower action.
    auto rank = [&](int a, int s) { return (table[a][s] == defaults[a][s] ? 1000 : 0) + s * 100 + a; };
    for (int a = 0; a < kActionCount; ++a)
        for (int s = 0; s < kSlotsPerAction; ++s) {
            // A copy, because the slot being visited may itself be emptied below while b is still
            // compared.
            const input_binding_t b = table[a][s];
            if (!binding_valid(b))
                continue;
            // The keeper is found over the whole table before anything is dropped, so the outcome
            // does not depend on which duplicate is visited first.
            int keep_a = a, keep_s = s;
            for (int oa = 0; oa < kActionCount; ++oa)
                for (int os = 0; os < kSlotsPerAction; ++os)
                    if (table[oa][os] == b && rank(oa, os) < rank(keep_a, keep_s)) {
                        keep_a = oa;
                        keep_s = os;
                    }
            const std::string name = binding_display_name(b);
            for (int oa = 0; oa < kActionCount; ++oa)
                for (int os = 0; os < kSlotsPerAction; ++os) {
                    if ((oa == keep_a && os == keep_s) || !(table[oa][os] == b))
                        continue;
                    table[oa][os] = {BINDING_NONE, 0};
                    gb_print_err("[SDL] Input conflict in saved prefs: %s \"%s\" drove both %s slot %d and "
                                 "%s slot %d; "
                                 "kept %s slot %d, dropped the other\n",
                                 label, name.c_str(), action_display_names[keep_a], keep_s + 1,
                                 action_display_names[oa], os + 1, action_display_names[keep_a], keep_s + 1);
                    ++cleared;
                }
        }
    return cleared;
}

// Changes only the values of binding lines whose key is valid; other lines, their order and their
// line endings are copied through. Bindings that have no line in the file are not added, and an
// unreadable file is left alone.
void rewrite_binding_prefs(const char *path) {
    std::string text;
    if (!path || !prefs_read_file(path, &text))
        return;
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // The carriage return is taken off while the line is examined and put back afterwards, so
        // it never becomes part of a value.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr)
            line.pop_back();
        const bool keyboard = starts_with(line, "keyboard.");
        const bool controller = starts_with(line, "controller.");
        const size_t eq = line.find('=');
        if ((keyboard || controller) && eq != std::string::npos) {
            const std::string key = line.substr(0, eq);
            int action = 0, slot = 0;
            if (split_binding_key(key, keyboard ? 9 : 11, &action, &slot)) {
                char value[64];
                binding_to_text(
                    keyboard ? keyboard_bindings[action][slot] : controller_bindings[action][slot], value);
                line = key + "=" + value;
            }
        }
        out += line;
        if (cr)
            out += '\r';
        // Text that ends in a newline yields one last empty line, which adds nothing, so the end
        // of the file is kept exactly.
        if (nl == std::string::npos)
            break;
        out += '\n';
        start = nl + 1;
    }
    host_replace_file(path, out.data(), out.size());
}
