// The Genesis [input.p1] .. [input.p4] sections of the game's settings.ini: a key and a gamepad input
// for each of the twelve buttons of four players.
#pragma once

constexpr int kGenesisPlayers = 4;
constexpr int kGenesisButtons = 12;

void genesis_input_load(const char *path);
void genesis_input_read(const char *path);
void genesis_input_write(const char *path, int player);
int genesis_key_get(const char *path, int player, int button);
void genesis_pad_get(const char *path, int player, int button, int *kind, int *index, int *sign);
void genesis_key_set(const char *path, int player, int button, int key);
void genesis_pad_set(const char *path, int player, int button, int kind, int index, int sign);
void genesis_input_reset_player(const char *path, int player);
// Forgets the loaded tables (tests start each case from here).
void genesis_input_unload(void);
