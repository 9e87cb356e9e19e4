// The game's answers to the debug server's commands that the server does not know: the mod commands,
// which drive the launcher's mod table, and the compositor's diagnostic commands.
#pragma once

// Reads the string member key of a request line into out (at most 95 characters and a NUL); 0 when the
// member is missing or not a string, leaving out unwritten.
int json_string_field(const char *line, const char *key, char *out);
// The four mod commands; 1 when the word is one of them (a reply has been sent).
int mods_handle_command(const char *cmd, int id, const char *line);
// Sends the "vkra_mod_features" reply as one line.
void mods_features_json(int id);
// The compositor's diagnostic commands; 1 when the word is one of them.
int game_debug_commands(const char *cmd, int id, const char *line);
