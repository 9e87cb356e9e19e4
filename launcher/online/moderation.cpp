/*
 * Keeps a fixed table of ignored and blocked players in memory and mirrors it to an ini file.
 * moderation_load must run first: it sets the path, empties the table and reads the entries, and
 * moderation_save refuses to write before that. moderation_set edits the table and saves at once,
 * while the queries look only at memory. Ids are compared exactly; names are never used for
 * lookup.
 */
#include "moderation.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxEntries = 512;

ModerationEntry g_entries[kMaxEntries];
int g_count = 0;
char g_path[1024];
// Set even when no file exists, so that the first change can create one.
bool g_loaded = false;

// Written at the top of each save. Its lines start with "#", which the loader skips.
const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n#\n# The key on the left is an opaque "
    "account id from the lobby server.\n# The name on the right is only a LABEL, so this file is readable "
    "--\n# it is never matched on, and it is whatever the player was last\n# called. Renaming does not "
    "escape this list, and nobody inherits an\n# entry by taking a name.\n#\n#   [ignored]  their chat is "
    "hidden\n#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n#              pair "
    "you\n#\n# Written by the launcher; safe to edit by hand while it is closed.\n";

void copy_cut(char *out, size_t size, const char *text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// A name is a label on one line: line breaks and other control characters become blanks, so a name can
// never start a line of its own in the file.
void copy_label(char *out, size_t size, const char *text) {
    copy_cut(out, size, text);
    for (char *p = out; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f)
            *p = ' ';
}

// Returns the table index, or -1 for a null, empty or unlisted id. Removing an entry can move
// another, so an index must not be kept across changes.
int find(const char *id) {
    if (!id || !id[0])
        return -1;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0)
            return i;
    return -1;
}

void write_section(FILE *f, int state, const char *title) {
    bool any = false;
    for (int i = 0; i < g_count; ++i)
        if (g_entries[i].state == state) {
            // The heading waits for the first matching entry, so an empty section leaves no trace
            // in the file.
            if (!any)
                std::fprintf(f, "\n[%s]\n", title);
            any = true;
            std::fprintf(f, "%s = %s\n", g_entries[i].id, g_entries[i].name);
        }
}

} // namespace

void moderation_trim(char *text) {
    if (!text)
        return;
    size_t start = 0;
    while (text[start] == ' ' || text[start] == '\t')
        ++start;
    // memmove, because source and target overlap; the extra byte carries the terminator along.
    if (start)
        std::memmove(text, text + start, std::strlen(text + start) + 1);
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = '\0';
}

bool moderation_id_valid(const char *id) {
    // 39 bytes plus the terminator fill ModerationEntry::id exactly.
    if (!id || !id[0] || std::strlen(id) > 39)
        return false;
    for (const char *p = id; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // "=" is refused because the loader ends the id at the first one. Bytes above 0x7f are
        // allowed.
        if (c <= 0x20 || c == 0x7f || c == '=')
            return false;
    }
    return true;
}

void moderation_load(const char *folder) {
    g_count = 0;
    g_loaded = true;
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder && folder[0] ? folder : ".");
    FILE *f = std::fopen(g_path, "rb");
    if (!f)
        return;
    char line[512];
    int state = 0;
    while (std::fgets(line, sizeof line, f)) {
        moderation_trim(line);
        if (!line[0] || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // An unknown heading sets state 0, so its lines are skipped until a known one follows.
            state = std::strcmp(line, "[ignored]") == 0 ? 1 : std::strcmp(line, "[blocked]") == 0 ? 2 : 0;
            continue;
        }
        if (!state)
            continue;
        if (g_count >= kMaxEntries)
            break;
        // The first "=" splits the line, so a name may contain more: "a1 = Bob = x" gives id "a1"
        // and name "Bob = x". A line without one is an id with an empty name.
        char *eq = std::strchr(line, '=');
        const char *name = "";
        if (eq) {
            *eq = '\0';
            name = eq + 1;
        }
        // As large as the line, so an overlong id reaches the validity check whole and is rejected
        // instead of being shortened into a different id.
        char id[512], label[512];
        copy_cut(id, sizeof id, line);
        copy_cut(label, sizeof label, name);
        moderation_trim(id);
        moderation_trim(label);
        // The first line of an id decides its state; a later duplicate would make removing it fail.
        if (!moderation_id_valid(id) || find(id) >= 0)
            continue;
        ModerationEntry &e = g_entries[g_count++];
        std::memset(&e, 0, sizeof e);
        copy_cut(e.id, sizeof e.id, id);
        copy_label(e.name, sizeof e.name, label);
        e.state = state;
    }
    std::fclose(f);
}

int moderation_save(void) {
    if (!g_loaded)
        return -1;
    // Opening empties the old file and the table is written anew, so comments added by hand do not
    // survive a save.
    FILE *f = std::fopen(g_path, "wb");
    if (!f) {
        std::fprintf(stderr, "moderation: cannot write %s; the change stays for this run only\n", g_path);
        return -1;
    }
    std::fputs(kHeader, f);
    write_section(f, 1, "ignored");
    write_section(f, 2, "blocked");
    // Read before fclose, after which the stream can no longer be asked. fclose writes out what is
    // still buffered and can fail by itself, so both results count.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        std::fprintf(stderr, "moderation: writing %s failed; the change stays for this run only\n", g_path);
        return -1;
    }
    return 0;
}

int moderation_state(const char *id) {
    const int i = find(id);
    return i < 0 ? 0 : g_entries[i].state;
}

bool moderation_is_listed(const char *id) {
    return moderation_state(id) != 0;
}

bool moderation_is_blocked(const char *id) {
    return moderation_state(id) == 2;
}

// State 0 removes the entry; any other adds or updates it. A failed save does not undo the change
// in memory.
void moderation_set(const char *id, const char *name, int state) {
    if (!id || !id[0])
        return;
    char cut[40];
    copy_cut(cut, sizeof cut, id);
    const int i = find(cut);
    if (i >= 0) {
        if (state) {
            // An empty or null name keeps the label already stored.
            if (name && name[0])
                copy_label(g_entries[i].name, sizeof g_entries[i].name, name);
            g_entries[i].state = state;
        } else {
            // The last entry fills the gap, so removal does not keep the order: A, B, C without A
            // becomes C, B.
            g_entries[i] = g_entries[g_count - 1];
            --g_count;
        }
        moderation_save();
        return;
    }
    // An id the file could not hold back unchanged is refused.
    if (!state || g_count >= kMaxEntries || !moderation_id_valid(cut))
        return;
    ModerationEntry &e = g_entries[g_count++];
    std::memset(&e, 0, sizeof e);
    copy_cut(e.id, sizeof e.id, cut);
    if (name && name[0])
        copy_label(e.name, sizeof e.name, name);
    e.state = state;
    moderation_save();
}

int moderation_count(void) {
    return g_count;
}

// Returns 1 and copies the entry, or 0 with the outputs untouched when index is out of range. Each
// output may be null, and texts too long for their buffer are cut.
int moderation_entry_at(int index, char *id, size_t id_size, char *name, size_t name_size, int *state) {
    if (index < 0 || index >= g_count)
        return 0;
    if (id && id_size)
        copy_cut(id, id_size, g_entries[index].id);
    if (name && name_size)
        copy_cut(name, name_size, g_entries[index].name);
    if (state)
        *state = g_entries[index].state;
    return 1;
}

// Joins the blocked ids with ";" and returns the full length without the terminator, even if the
// buffer is null or too small. A first call can thus measure, and the buffer then needs one byte
// more. For "a1" and "b22" the result is 6: size 7 holds "a1;b22", while size 6 holds only "a1".
size_t moderation_blocked_ids(char *buffer, size_t size) {
    size_t total = 0, written = 0;
    bool first = true, full = false;
    if (buffer && size)
        buffer[0] = '\0';
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].state != 2)
            continue;
        const size_t n = std::strlen(g_entries[i].id);
        const size_t sep = first ? 0 : 1;
        total += sep + n;
        if (buffer && size && !full) {
            if (written + sep + n + 1 <= size) {
                if (sep)
                    buffer[written++] = ';';
                std::memcpy(buffer + written, g_entries[i].id, n + 1);
                written += n;
            } else {
                // Once one id does not fit, later ones are left out even if shorter, so the buffer
                // holds whole ids from the front of the list.
                full = true;
            }
        }
        first = false;
    }
    return total;
}

int moderation_entry(int index, const char **id, const char **name, int *state) {
    if (index < 0 || index >= g_count)
        return 0;
    if (id)
        *id = g_entries[index].id;
    if (name)
        *name = g_entries[index].name;
    if (state)
        *state = g_entries[index].state;
    return 1;
}
