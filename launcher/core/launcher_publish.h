// Patched-ROM publication: applies the chosen patch to the verified content, checks the result and
// publishes it into the cache of patched images (through a temporary file and a rename), and the MSU-1
// copy written beside the user's file.
#pragma once

#include <cstddef>
#include <cstdint>

struct PatchPublication {
    // In.
    const char *content_path = nullptr;
    const char *content_sha1_text = nullptr;
    int content_verified = 0;
    const char *patch_path = nullptr;
    const char *cache_dir = nullptr;
    const char *expected_sha1 = nullptr; // empty or null: any result is accepted
    // Out (left untouched on failure, except the CRC text once it is known).
    char status[256] = {};
    char patched_rom_path[512] = {};
    char patched_sha1[48] = {};
    char patched_sha1_text[41] = {};
    char patched_crc32_text[9] = {};
    char patch_source_path[512] = {};
};

// 1 when the patched image was published, 0 when the launch must stop (reason in status).
int publish_patched_image(PatchPublication *p);
// The cache name: folder, content SHA-1, "-", patch SHA-1 and the content's extension; false when it
// does not fit in size.
bool patch_cache_name(const char *cache_dir, const char *content_path, const char *content_sha1,
                      const char *patch_sha1, char *out, size_t size);
// The MSU-1 copy's name beside the content: Game.sfc -> Game.msu1.sfc; false when it does not fit.
bool msu1_rom_name(const char *content_path, char *out, size_t size);
// Writes the IPS-patched copy of the content beside it; true with its name in out_name.
bool write_msu1_copy(const char *content_path, const char *ips_path, char *out_name, size_t size);
