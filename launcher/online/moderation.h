// The players the user ignores (chat hidden) or blocks (hidden everywhere), kept in moderation.ini in the
// program's folder and keyed by the lobby server's account id; the name beside an id is only a label.
#pragma once

#include <cstddef>

struct ModerationEntry {
    char id[40];
    char name[64];
    int state; // 1 ignored, 2 blocked
};

void moderation_load(const char *folder);
int moderation_save(void);
int moderation_state(const char *id);
bool moderation_is_listed(const char *id);
bool moderation_is_blocked(const char *id);
void moderation_set(const char *id, const char *name, int state);
int moderation_count(void);
int moderation_entry_at(int index, char *id, size_t id_size, char *name, size_t name_size, int *state);
// The same entry in place: its texts stay valid until the list next changes.
int moderation_entry(int index, const char **id, const char **name, int *state);
size_t moderation_blocked_ids(char *buffer, size_t size);
void moderation_trim(char *text);
// True for an id the file can hold: 1 to 39 bytes, no "=", blank or control character.
bool moderation_id_valid(const char *id);
