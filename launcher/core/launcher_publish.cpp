/*
 * Turns a ROM and a patch file into a patched ROM on disk, by two separate routes.
 * publish_patched_image hashes the patch and the patched image in memory, names the cache file
 * after the source and patch hashes, and fills in the path and SHA-1 results only once that file
 * is in place; failures are told in status. write_msu1_copy applies an IPS patch, writes straight
 * to a name beside the content and tells its failures on stderr.
 */
#include "launcher_publish.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_digest.h"
#include "launcher_patch.h"
#include "replace_file.h"
#include "state_dir.h"

namespace {

void set_status(PatchPublication *p, const char *text) {
    std::snprintf(p->status, sizeof p->status, "%s", text);
}

// The result points into path itself, so a caller can subtract the two to get the folder's length.
// A path that ends in a separator yields an empty string.
const char *final_component(const char *path) {
    const char *base = path;
    for (const char *c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            base = c + 1;
    return base;
}

} // namespace

bool patch_cache_name(const char *cache_dir, const char *content_path, const char *content_sha1,
                      const char *patch_sha1, char *out, size_t size) {
    const size_t dir_len = std::strlen(cache_dir);
    const bool has_slash = dir_len > 0 && (cache_dir[dir_len - 1] == '/' || cache_dir[dir_len - 1] == '\\');
    // The dot is looked for in the last component only, so a dotted folder such as v1.2/game gives
    // no false extension. An extension of up to 12 characters, dot included, is kept; a missing or
    // longer one becomes .rom.
    const char *dot = std::strrchr(final_component(content_path), '.');
    const char *ext = dot && std::strlen(dot) < 13 ? dot : ".rom";
    const int n = std::snprintf(out, size, "%s%s%s-%s%s", cache_dir, has_slash ? "" : "/", content_sha1,
                                patch_sha1, ext);
    // snprintf returns the length it wanted without the terminator, so a result equal to size
    // already means the name was cut.
    return n > 0 && static_cast<size_t>(n) < size;
}

bool msu1_rom_name(const char *content_path, char *out, size_t size) {
    const char *base = final_component(content_path);
    const char *dot = std::strrchr(base, '.');
    // For roms/Game.sfc the folder length is 5 and the stem length 4, giving roms/ + Game + .msu1
    // + .sfc. A name without a dot simply ends in .msu1.
    const int folder_len = static_cast<int>(base - content_path);
    const int stem_len = static_cast<int>(dot ? dot - base : static_cast<long>(std::strlen(base)));
    const int n =
        std::snprintf(out, size, "%.*s%.*s.msu1%s", folder_len, content_path, stem_len, base, dot ? dot : "");
    // The 599 limit holds even when the caller's buffer is larger.
    return n > 0 && static_cast<size_t>(n) < size && n <= 599;
}

int publish_patched_image(PatchPublication *p) {
    // Without a request there is nothing to publish, and the launch may go on.
    if (!p)
        return 1;
    // The hash text becomes part of the cache name, so an empty one is refused like unverified
    // content.
    if (!p->content_verified || !p->content_sha1_text || !p->content_sha1_text[0]) {
        set_status(p, "The source ROM must verify before applying a patch.");
        return 0;
    }
    if (!p->patch_path || !p->patch_path[0] || !p->cache_dir || !p->cache_dir[0]) {
        set_status(p, "Patch file or cache directory is unavailable.");
        return 0;
    }
    size_t source_len = 0, patch_len = 0;
    uint8_t *source = p->content_path ? read_whole_file(p->content_path, &source_len) : nullptr;
    uint8_t *patch = read_whole_file(p->patch_path, &patch_len);
    if (!source || !patch) {
        std::free(source);
        std::free(patch);
        set_status(p, "Could not read the source ROM or patch file.");
        return 0;
    }
    uint8_t *image = nullptr;
    size_t image_len = 0;
    const bool applied = rom_patch_apply(source, source_len, patch, patch_len, &image, &image_len);
    // The patch outlives the source because its own hash is still needed for the cache name.
    std::free(source);
    if (!applied) {
        std::free(patch);
        set_status(p, "Patch rejected: wrong source, invalid data, or checksum failure.");
        return 0;
    }
    uint8_t digest[20];
    char patch_sha1[41], image_sha1[41];
    // Both hashes share digest, so the patch's must be turned into text before the image is
    // hashed.
    launcher_sha1(patch, patch_len, digest);
    digest_hex20(digest, patch_sha1);
    std::free(patch);
    launcher_sha1(image, image_len, digest);
    digest_hex20(digest, image_sha1);
    // The comparison is exact, letter case included, and comes before anything is written to disk.
    if (p->expected_sha1 && p->expected_sha1[0] && std::strcmp(p->expected_sha1, image_sha1) != 0) {
        std::free(image);
        set_status(p, "This executable was built for a different patch release.");
        return 0;
    }
    std::snprintf(p->patched_crc32_text, sizeof p->patched_crc32_text, "%08x",
                  launcher_crc32(image, image_len));
    // The same size as patched_rom_path, so a name that fits here is later copied whole.
    char name[512];
    if (!patch_cache_name(p->cache_dir, p->content_path, p->content_sha1_text, patch_sha1, name,
                          sizeof name)) {
        std::free(image);
        set_status(p, "The patched-ROM cache path is too long.");
        return 0;
    }
    // The rename replaces an existing file of the final name in one step, so a reader never sees it
    // missing.
    HostReplaceFailure why = HostReplaceFailure::none;
    const bool placed = host_replace_file(name, image, image_len, &why, HostReplaceTemp::remove_always);
    std::free(image);
    if (!placed) {
        set_status(p, why == HostReplaceFailure::rename ? "Could not publish the patched-ROM cache."
                                                        : "Could not write the patched-ROM cache.");
        return 0;
    }
    std::snprintf(p->patched_rom_path, sizeof p->patched_rom_path, "%s", name);
    std::snprintf(p->patched_sha1, sizeof p->patched_sha1, "%s", image_sha1);
    std::snprintf(p->patch_source_path, sizeof p->patch_source_path, "%s", p->content_path);
    std::snprintf(p->patched_sha1_text, sizeof p->patched_sha1_text, "%s", image_sha1);
    set_status(p, "Patch prepared and checksum-verified.");
    return 1;
}

bool write_msu1_copy(const char *content_path, const char *ips_path, char *out_name, size_t size) {
    if (!content_path || !ips_path || !ips_path[0] || !out_name || !size)
        return false;
    size_t source_len = 0, patch_len = 0;
    uint8_t *source = read_whole_file(content_path, &source_len);
    uint8_t *patch = read_whole_file(ips_path, &patch_len);
    if (!source || !patch) {
        std::free(source);
        std::free(patch);
        return false;
    }
    uint8_t *image = nullptr;
    size_t image_len = 0;
    const bool ok = ips_patch_apply(source, source_len, patch, patch_len, &image, &image_len);
    std::free(source);
    std::free(patch);
    if (!ok) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", ips_path);
        return false;
    }
    char name[600];
    if (!msu1_rom_name(content_path, name, sizeof name)) {
        std::free(image);
        std::fprintf(stderr, "launcher: cannot write %s\n", name);
        return false;
    }
    FILE *out = std::fopen(name, "wb");
    if (!out) {
        std::free(image);
        std::fprintf(stderr, "launcher: cannot write %s\n", name);
        return false;
    }
    const size_t written = std::fwrite(image, 1, image_len, out);
    // fclose flushes what stdio still buffers, so a write error may show only here, even after
    // fwrite has reported the full count.
    const bool closed = std::fclose(out) == 0;
    std::free(image);
    if (written != image_len || !closed) {
        std::fprintf(stderr, "launcher: short write to %s\n", name);
        return false;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", name);
    std::snprintf(out_name, size, "%s", name);
    return true;
}
