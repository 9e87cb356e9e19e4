// The N64 input.cfg: two bindings per device (keyboard, the shared controller) for each of the 18 N64
// inputs, each a kind and a number; and the N64 forms of the input.ini gamepad bindings.
#pragma once

// With two bindings each, the 18 inputs take 36 kind-and-number pairs per device.
constexpr int kN64Inputs = 18;

void n64_input_cfg_read(const char *path);
void n64_input_cfg_load(const char *path);
void n64_input_cfg_write(const char *path);
void n64_input_cfg_get(const char *path, int device, int input, int index, int *kind, int *value);
void n64_input_cfg_set(const char *path, int device, int input, int index, int kind, int value);
void n64_input_cfg_reset_device(const char *path, int device);
void n64_binding_label(int kind, int value, char *buffer, int size);
void n64_pad_binds_path(const char *cfg_path, char *buffer, int size);
void n64_input_cfg_unload(void);

void n64_pad_binds_load(const char *path);
void n64_pad_binds_source_label(const char *path, const char *guid, int action, char *out, int out_size);
void n64_pad_binds_bind(const char *path, const char *guid, int action, int kind, int index, int sign);
void n64_pad_binds_reset_pad(const char *path, const char *guid);
void n64_pad_binds_remember_pad(const char *path, const char *guid, const char *name, int deadzone);
// n64_save_pad_settings passes the deadzone clamped to 0 to 100, and hands back the name_custom
// flag it has just read with n64_pad_binds_name_is_custom, so saving settings does not by itself
// turn a plain name into a custom one.
void n64_pad_binds_set_pad_settings(const char *path, const char *guid, const char *name, int name_custom,
                                    int deadzone);
// n64_rename_pad calls this for the file and then updates the seat's displayed name itself, cut to
// 63 bytes.
void n64_pad_binds_rename_pad(const char *path, const char *guid, const char *name);
// n64_forget_pad copies the GUID first, and after this call moves the gamepad seats that held it
// to the keyboard.
void n64_pad_binds_forget_pad(const char *path, const char *guid);
int n64_pad_binds_pad_count(const char *path);
int n64_pad_binds_pad_at(const char *path, int i, char *guid, int guid_size, char *name, int name_size);
void n64_pad_binds_pad_name(const char *path, const char *guid, char *out, int out_size);
int n64_pad_binds_name_is_custom(const char *path, const char *guid);
int n64_pad_binds_pad_deadzone(const char *path, const char *guid);
