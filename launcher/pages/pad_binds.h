// input.ini, the gamepad bindings of the PSX and N64 profiles: a default mapping of console actions to
// SDL game-controller sources, one override mapping per controller (by joystick GUID) and the list of
// controllers used before. Each console describes itself with a constant spec.
#pragma once

constexpr int kPadBindsMaxActions = 24;
constexpr int kPadBindsMaxPads = 16;
constexpr int kPadBindsMaxStores = 4;

struct PadBindsSpec {
    const char *const *action_names;
    int action_count;
    const char *const *default_sources;
    int default_deadzone;
    int key_width; // 0 or less: the longest action name, at least 11
    const char *header;
    const char *const *marker_prefixes; // null-ended, may be null
    int repair_start;
    int repair_length;
};

struct PadBindsPad {
    char guid[40];
    char name[64];
    int name_custom;
    int deadzone;
    char mapping[kPadBindsMaxActions][48];
    int in_use;
};

struct PadBindsStore {
    const PadBindsSpec *spec;
    char mapping[kPadBindsMaxActions][48];
    PadBindsPad pads[kPadBindsMaxPads];
    int loaded;
    char path[1024];
};

extern const PadBindsSpec psx_pad_binds_spec;
extern const PadBindsSpec n64_pad_binds_spec;

PadBindsStore *pad_binds_store(const PadBindsSpec *spec, const char *path);
void pad_binds_load(const PadBindsSpec *spec, const char *path);
void pad_binds_remember_pad(const PadBindsSpec *spec, const char *path, const char *guid, const char *name,
                            int deadzone);
void pad_binds_set_pad_settings(const PadBindsSpec *spec, const char *path, const char *guid,
                                const char *name, int name_custom, int deadzone);
void pad_binds_rename_pad(const PadBindsSpec *spec, const char *path, const char *guid, const char *name);
void pad_binds_forget_pad(const PadBindsSpec *spec, const char *path, const char *guid);
void pad_binds_bind(const PadBindsSpec *spec, const char *path, const char *guid, int action, int kind,
                    int index, int sign);
void pad_binds_reset_pad(const PadBindsSpec *spec, const char *path, const char *guid);
void pad_binds_source_label(const PadBindsSpec *spec, const char *path, const char *guid, int action,
                            char *out, int out_size);
int pad_binds_pad_count(const PadBindsSpec *spec, const char *path);
int pad_binds_pad_at(const PadBindsSpec *spec, const char *path, int i, char *guid_out, int guid_size,
                     char *name_out, int name_size);
void pad_binds_pad_name(const PadBindsSpec *spec, const char *path, const char *guid, char *out,
                        int out_size);
int pad_binds_name_is_custom(const PadBindsSpec *spec, const char *path, const char *guid);
int pad_binds_pad_deadzone(const PadBindsSpec *spec, const char *path, const char *guid);
// Frees every store (tests start each case from here).
void pad_binds_release_all(void);
