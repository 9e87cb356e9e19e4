// Which physical controller each gamepad player uses, and the names and deadzones remembered for it:
// the PSX and N64 profiles keep them in input.ini, the SNES profile in the configuration file's
// [Controller.<guid>] sections.
#pragma once

struct LauncherModel;
struct LauncherGamepadInfo;

void default_controller_name(const char *guid, char out[64]);

void snes_bind_pad_input(LauncherModel *model, int player_index, int row, int kind, int index, int sign);
int snes_controller_has_config(LauncherModel *model, int player);
void controller_section_save_controls(LauncherModel *model, int player);
void controller_section_rename(LauncherModel *model, int player, const char *name);
void controller_section_reset(LauncherModel *model, int player);
void snes_apply_controller_config(LauncherModel *model, int player);
void snes_auto_assign_gamepads(LauncherModel *model, const LauncherGamepadInfo *pads, int count);

void psx_auto_assign_gamepads(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
int psx_commit_gamepad_assignments(LauncherModel *model, const LauncherGamepadInfo *pads, int count);
void psx_name_assigned_pads(LauncherModel *model);
void psx_load_pad_settings(LauncherModel *model, int player_index);
void psx_save_pad_settings(LauncherModel *model, int player);
void n64_save_pad_settings(LauncherModel *model, int player);
void psx_save_keyboard_binds(LauncherModel *model, int player);
void psx_rename_pad(LauncherModel *model, int player, const char *name);
void n64_rename_pad(LauncherModel *model, int player, const char *name);
void psx_forget_pad(LauncherModel *model, int player);
void n64_forget_pad(LauncherModel *model, int player);
int psx_known_pad_count(void);
int psx_known_pad_at(int i, char *guid, int guid_size, char *name, int name_size);
int psx_pad_name_is_custom(const char *guid);
