// moderation.ini (the blocked and listed mod authors), read from a folder, queried and saved back.
#include "moderation.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::write_file(fuzz::temp_path("moderation.ini"), data, size);
    moderation_load(fuzz::temp_dir().c_str());
    char ids[4096];
    (void)moderation_blocked_ids(ids, sizeof ids);
    for (int i = 0; i < moderation_count(); ++i) {
        char id[128], name[128];
        int state = 0;
        if (moderation_entry_at(i, id, sizeof id, name, sizeof name, &state))
            (void)moderation_is_blocked(id);
    }
    moderation_save();
    return 0;
}
