// The mod table shared by the launcher and the game modules of the family: one record of 33 machine
// words that a product fills with its callbacks and texts, and the plain records its describe callbacks
// fill. The launcher zeroes every record before a describe call and tests every table entry for null
// before use; a null entry hides the matching control.
#pragma once

#include <cstddef>
#include <cstdint>

// The table lets a launcher walk a product's mods: a count callback gives the number of entries, a
// describe callback fills one caller-supplied record for an index, and ids from that record lead
// on to its options, versions or resources. Changes go back through the set, install, remove and
// select callbacks, while commit and stage take an image path. The records keep their text in
// fixed arrays and hold no pointers, so one can be copied whole. The table itself is bound by
// position, which the assertions at the end pin.
struct ZephraLauncherCModAuthorLink {
    char name[64];
    char address[256];
};

struct ZephraLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char authors[96];
    ZephraLauncherCModAuthorLink author_links[8];
    // Must stay within 0 to 8, the length of author_links; a larger count would lead a reader past
    // the array.
    int32_t author_link_count;
    char description[512];
    char license[64];
    char link_label[128];
    char link[512];
    int32_t enabled;
    int32_t option_count;
    int32_t removable;
};

struct ZephraLauncherCModFeature {
    char id[96];
    // Feature callbacks take the package id together with the feature id, so a feature record has
    // to carry both.
    char package_id[96];
    char version[32];
    char package_name[128];
    char name[128];
    char authors[96];
    ZephraLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char link_label[128];
    char link[512];
    char group[96];
    char status[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_error;
    int32_t maturity; // 0 none, 1 experimental, 2 developer
    int32_t resource_count;
    int32_t validation_count;
};

// Option kinds.
constexpr int32_t kModOptionBool = 0;   // "true" or "false"
constexpr int32_t kModOptionChoice = 1; // one of the option's choices
constexpr int32_t kModOptionInt = 2;    // within minimum..maximum by step
constexpr int32_t kModOptionText = 3;   // free text

struct ZephraLauncherCModOption {
    char key[96];
    char label[128];
    char description[608];
    // Text for every kind, numbers included, because the set-option callbacks take a string; 127
    // characters fit beside the terminator.
    char value[128];
    char default_value[128];
    // A zeroed record already reads as kModOptionBool, so the other kinds must be set explicitly.
    int32_t kind;
    // The five arrays end at byte 1088 and kind takes 4 more; 8-byte alignment then leaves 4 bytes
    // of padding and puts this at 1096.
    int64_t minimum;
    int64_t maximum;
    int64_t step;
    int32_t choice_count;
    int32_t read_only;
};

struct ZephraLauncherCModChoice {
    char value[128];
    char label[128];
};

struct ZephraLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    int32_t is_folder;
    int32_t required;
    int32_t present;
};

struct ZephraLauncherCModVersion {
    char version[32];
    char path[1024];
    int32_t active;
};

struct ZephraLauncherCModValidation {
    char message[512];
    int32_t severity; // 0 note, 1 warning, 2 error
};

// Identified by path instead of a package id, so a file can be reported even when no package came
// out of it.
struct ZephraLauncherCModLoadError {
    char path[1024];
    char message[512];
};

struct ZephraLauncherCMods {
    // Plain function pointers carry no state of their own, so each callback receives its context
    // as the first argument.
    void *user;
    // Package interface.
    int (*package_count)(void *user);
    int (*describe_package)(void *user, int index, ZephraLauncherCModPackage *out);
    int (*describe_package_option)(void *user, const char *package_id, int index,
                                   ZephraLauncherCModOption *out);
    int (*describe_package_choice)(void *user, const char *package_id, const char *option_key, int index,
                                   ZephraLauncherCModChoice *out);
    int (*version_count)(void *user, const char *package_id);
    int (*describe_version)(void *user, const char *package_id, int index, ZephraLauncherCModVersion *out);
    int (*install_package)(void *user, const char *file_path);
    int (*remove_package)(void *user, const char *package_id, const char *version);
    int (*set_package_enabled)(void *user, const char *package_id, int enabled);
    // Takes the whole version record, so the path is at hand as well as the version text;
    // remove_package gets only the text.
    int (*select_version)(void *user, const char *package_id, const ZephraLauncherCModVersion *version);
    int (*set_package_option)(void *user, const char *package_id, const char *option_key, const char *value);
    // Commit and last error.
    int (*commit)(void *user, const char *image_path);
    const char *(*last_error)(void *user);
    // Feature interface.
    int (*feature_count)(void *user);
    int (*describe_feature)(void *user, int index, ZephraLauncherCModFeature *out);
    int (*describe_feature_option)(void *user, const char *package_id, const char *feature_id, int index,
                                   ZephraLauncherCModOption *out);
    int (*describe_feature_choice)(void *user, const char *package_id, const char *feature_id,
                                   const char *option_key, int index, ZephraLauncherCModChoice *out);
    int (*set_feature_enabled)(void *user, const char *package_id, const char *feature_id, int enabled);
    int (*set_feature_option)(void *user, const char *package_id, const char *feature_id,
                              const char *option_key, const char *value);
    int (*validation_count)(void *user, const char *package_id, const char *feature_id);
    int (*describe_validation)(void *user, const char *package_id, const char *feature_id, int index,
                               ZephraLauncherCModValidation *out);
    // Package files.
    const char *package_extension;
    // The table holds just the pointer, so the text must live as long as the table is in use.
    const char *package_picker_label;
    // Network-match preparation.
    int (*prepare_for_match)(void *user, const char *image_path);
    // Resource interface.
    int (*resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*describe_resource)(void *user, const char *package_id, const char *feature_id, int index,
                             ZephraLauncherCModResource *out);
    int (*set_resource_path)(void *user, const char *package_id, const char *feature_id,
                             const char *resource_id, const char *path);
    // Load-error interface.
    int (*load_error_count)(void *user);
    int (*describe_load_error)(void *user, int index, ZephraLauncherCModLoadError *out);
    // Two flags sharing one word.
    int32_t hide_unstable;
    // Sits at byte 244, the second half of word 30. Widening either flag to 64 bits would push
    // stage and stage_token one word further.
    int32_t staging;
    // Staging pair.
    int (*stage)(void *user, const char *image_path, const char *patched_path, int at_play);
    void *(*stage_token)(void *user);
};

static_assert(sizeof(void *) == 8, "the mod table's two flags share one 64-bit word");
// 33 * 8 = 264 bytes. Both sides find a callback by its offset alone, so modules built with
// different layouts would call the wrong entry.
static_assert(sizeof(ZephraLauncherCMods) == 33 * sizeof(void *), "the mod table is 33 machine words");
// The user word and 21 callbacks come first. Swapping two callbacks of the same size keeps every
// asserted offset, so these checks catch insertions and removals but not a changed order.
static_assert(offsetof(ZephraLauncherCMods, package_extension) == 22 * sizeof(void *));
static_assert(offsetof(ZephraLauncherCMods, hide_unstable) == 30 * sizeof(void *));
static_assert(offsetof(ZephraLauncherCMods, staging) == 30 * sizeof(void *) + 4);
// Byte 256; its 8 bytes end at 264, the full size, so no entry follows it.
static_assert(offsetof(ZephraLauncherCMods, stage_token) == 32 * sizeof(void *));
