// Installation through game_on_boot, the support table, and the save-state extension "vkra-adaptive":
// its field-by-field image, its refusals (including fields that would index outside the compositor's
// buffers) and a load that keeps the diagnostic counters.
#include <random>

#include "game.h"
#include "ws_fixture.h"

using ws_fixture::Scene;

namespace {

// The saved fields as they lie in memory: on this little-endian machine the section's block 1 is their
// byte image when every field sits at its offset.
const uint8_t *saved_fields(const ws_state_t &s) {
    return reinterpret_cast<const uint8_t *>(&s.frame);
}
// The distance between the two block offsets, so the random fill, which starts at s.frame, stops
// where the snapshot's block begins.
constexpr size_t kBlock1Size = kWsBlock2Offset - kWsBlock1Offset;

// The random fill in SectionIsTheFieldImageAtItsOffsets also reaches padding and spare bytes. They
// are zeroed in memory before the save, so the comparison does not depend on what a save writes
// for bytes that carry no value.
void zero_padding(ws_state_t &s, ws_capture_t &c) {
    std::memset(s.pad_prev, 0, sizeof s.pad_prev);
    std::memset(s.pad_cells, 0, sizeof s.pad_cells);
    std::memset(s.pad_spawn, 0, sizeof s.pad_spawn);
    for (ws_object_t &o : s.objects)
        o.spare[0] = o.spare[1] = 0;
    for (ws_object_t &o : s.captured)
        o.spare[0] = o.spare[1] = 0;
    for (ws_object_t &o : c.objects)
        o.spare[0] = o.spare[1] = 0;
    // The three bytes after tile_attrs are addressed by offset and size instead of by a member, so
    // this line depends on tile_attrs keeping its place at the end of the data.
    std::memset(reinterpret_cast<uint8_t *>(&c) + offsetof(ws_capture_t, tile_attrs) + sizeof c.tile_attrs, 0,
                3);
    for (ws_flip_record_t &f : s.flip_log)
        f.spare[0] = f.spare[1] = 0;
}

// Overwrites four bytes with x, lowest byte first, through an unsigned value so that negative
// numbers shift cleanly: 0x10000 becomes 00 00 01 00 and -1 becomes four FF bytes. The vector is
// not grown, so off + 4 must lie within it.
void put32(std::vector<uint8_t> &v, size_t off, int32_t x) {
    for (int i = 0; i < 4; ++i)
        v[off + i] = static_cast<uint8_t>(uint32_t(x) >> (8 * i));
}

// Installs with the feature on first, so the null hooks checked afterwards prove that booting with
// it off removes them, not merely that they were never set.
TEST(Install, OffInstallsNothing) {
    Scene scene;
    ws_fixture::install(scene.get(), 1);
    ASSERT_NE(game_frame_start_hook, nullptr);
    // Capture starts after the fixture's own installation, so only what the second boot prints is
    // compared with the empty text.
    testing::internal::CaptureStderr();
    mods_settings()->AdaptiveWidescreen = 0;
    game_on_boot(scene.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(game_compose_wide, nullptr);
    EXPECT_EQ(game_frame_start_hook, nullptr);
    EXPECT_EQ(game_state_loaded_hook, nullptr);
    EXPECT_EQ(game_read_observer, nullptr);
    EXPECT_EQ(game_read_filter, nullptr);
    EXPECT_EQ(game_immediate_hook, nullptr);
    EXPECT_EQ(game_wide_width_setting, 0);
    EXPECT_EQ(game_wide_view_width, 160);
    EXPECT_EQ(gb_state_extension(), nullptr);
}

TEST(Install, OnInstallsEveryHookAndRegistersTheExtension) {
    Scene scene;
    mods_settings()->AdaptiveWidescreen = 1;
    mods_settings()->Width = 336;
    mods_settings()->Spawns = 0;
    testing::internal::CaptureStderr();
    game_on_boot(scene.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ADAPTIVE] Velkora compositor installed, width=336, spawns=original\n");
    EXPECT_EQ(game_compose_wide, ws_compose_wide_frame);
    EXPECT_EQ(game_frame_start_hook, ws_frame_hook);
    EXPECT_EQ(game_state_loaded_hook, ws_on_state_loaded);
    EXPECT_EQ(game_read_observer, ws_on_bus_read);
    EXPECT_EQ(game_read_filter, ws_filter_bus_read);
    EXPECT_EQ(game_immediate_hook, ws_filter_immediate);
    EXPECT_EQ(game_wide_width_setting, 336);
    // Booting records the chosen width in game_wide_width_setting but leaves the live view at the
    // native 160. Tests that want a wide picture set game_wide_view_width themselves.
    EXPECT_EQ(game_wide_view_width, 160);
    ASSERT_NE(gb_state_extension(), nullptr);
    EXPECT_STREQ(gb_state_extension()->name, "vkra-adaptive");
    EXPECT_EQ(gb_state_extension()->version, 1u);
    EXPECT_EQ(gb_state_extension()->size(scene.get()), kWsSectionSize);
    EXPECT_EQ(ws_state().spawn_extend, 0);
    // -1 marks a spawn edge or level not yet known, as no frame has run. Validation accepts it in
    // a saved edge but refuses -2.
    EXPECT_EQ(ws_state().spawn_edge[0], -1);
    EXPECT_EQ(ws_state().level, -1);
}

TEST(Install, SecondInstallationClearsEverything) {
    Scene scene;
    ws_fixture::install(scene.get(), 1);
    // Has to follow the installation, which puts the width back to 160.
    game_wide_view_width = 400;
    scene.frame();
    ASSERT_EQ(ws_capture_valid(), 1);
    // Planted by hand so that the zero expected below can only come from the second installation.
    ws_state().gate_log_seq = 9;
    ws_fixture::install(scene.get(), 1);
    EXPECT_EQ(ws_state().frame, 0);
    EXPECT_EQ(ws_state().gate_frames, 0u);
    EXPECT_EQ(ws_state().gate_log_seq, 0u);
    EXPECT_EQ(ws_state().flip_log_seq, 0u);
    EXPECT_EQ(ws_capture_valid(), 0);
    EXPECT_EQ(ws_capture().view_width, 0);
    EXPECT_EQ(game_wide_view_width, 160);
}

TEST(Install, SupportTable) {
    EXPECT_EQ(ws_body_unsupported_message("Velkora"), nullptr);
    EXPECT_EQ(ws_body_unsupported_message("Velkora_DX"), nullptr);
    EXPECT_EQ(ws_body_unsupported_message("Other"), nullptr);
    int count = 0;
    const ws_body_support_t *row = ws_body_support;
    // The table ends with a row whose name is null, and that row is not counted.
    for (; row->name; ++row)
        ++count;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ws_body_support[1].count, 4);
    EXPECT_EQ(ws_body_support[1].banks[3], 0x3A);
}

// Each test starts from one frame already processed at a width of 400 with a valid state. The
// settings and the view width outlive a test, so TearDown puts them back;
// MachineStateRoundTripCarriesTheCompositor, for one, ends with Width at 256.
class ExtensionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ws_fixture::install(scene.get(), 1, -1, 1);
        game_wide_view_width = 400;
        scene.frame();
        ASSERT_EQ(ws_state().valid, 1);
    }
    void TearDown() override {
        game_wide_view_width = 160;
        mods_settings()->Width = -1;
        mods_settings()->Spawns = 1;
        mods_settings()->DX = 0;
    }
    std::vector<uint8_t> save() {
        // Filled with 0xEE so that a byte the save leaves unwritten does not pass for a zero.
        std::vector<uint8_t> section(kWsSectionSize, 0xEE);
        EXPECT_TRUE(ws_state_ext_save(scene.get(), section.data(), section.size()));
        return section;
    }
    Scene scene;
};

TEST_F(ExtensionTest, SectionIsTheFieldImageAtItsOffsets) {
    ws_state_t &s = ws_state();
    ws_capture_t &c = ws_capture();
    // The fixed seed gives the same bytes on every run. Random content makes a field written at
    // the wrong offset or in the wrong order show up, which mostly zero fields would hide. Many
    // values are out of range, and the save must still take them as they are, since range checks
    // belong to validation.
    std::mt19937 rng(7);
    uint8_t *p = reinterpret_cast<uint8_t *>(&s.frame);
    for (size_t i = 0; i < kBlock1Size; ++i)
        p[i] = static_cast<uint8_t>(rng());
    uint8_t *q = reinterpret_cast<uint8_t *>(&c);
    for (size_t i = 0; i < sizeof c; ++i)
        q[i] = static_cast<uint8_t>(rng());
    zero_padding(s, c);
    ws_capture_valid() = 1;
    std::vector<uint8_t> section = save();
    EXPECT_EQ(std::memcmp(section.data() + kWsBlock1Offset, saved_fields(s), kBlock1Size), 0);
    EXPECT_EQ(std::memcmp(section.data() + kWsBlock2Offset, &c, sizeof c), 0);
    EXPECT_EQ(section[kWsCaptureValidOffset], 1);
    EXPECT_EQ(section[4], 0xFF) << "Width -1 in the settings image";
    EXPECT_EQ(section[12], 1) << "Spawns";
    // The context pointer is not part of the image: the section is the same for another pointer.
    s.ctx = nullptr;
    EXPECT_EQ(save(), section);
}

TEST_F(ExtensionTest, LoadRestoresTheStateAndKeepsTheCounters) {
    ws_state_t &s = ws_state();
    const std::vector<uint8_t> section = save();
    const int camera = s.camera_x, view_left = s.view_left;
    // Play on: the camera moves, counters and logs grow.
    scene.set_camera(900, 72);
    for (int i = 0; i < 10; ++i)
        scene.frame();
    // Set after the save, so finding 77 and 3 again after the load shows that these counters were
    // not taken from the section.
    s.captures = 77;
    s.fb_deaths = 3;
    const uint32_t gate_frames = s.gate_frames, gate_seq = s.gate_log_seq, fallbacks = s.fallbacks;
    ASSERT_TRUE(ws_state_ext_validate(scene.get(), section.data(), section.size()));
    // The hook clears the live capture, so it must run before the load. In the opposite order it
    // would wipe the wide flag and the capture that the load had just restored.
    ws_on_state_loaded(scene.get());
    ws_state_ext_load(scene.get(), section.data(), section.size());
    EXPECT_EQ(s.camera_x, camera);
    EXPECT_EQ(s.view_left, view_left);
    EXPECT_EQ(s.wide, 1);
    // SetUp ran one frame before the save; the ten frames played since are undone.
    EXPECT_EQ(s.frame, 1);
    EXPECT_EQ(ws_capture_valid(), 1);
    EXPECT_EQ(ws_capture().camera_x, camera);
    EXPECT_EQ(s.ctx, scene.get());
    EXPECT_EQ(s.captures, 77u);
    EXPECT_EQ(s.fb_deaths, 3u);
    EXPECT_EQ(s.gate_frames, gate_frames);
    EXPECT_EQ(s.gate_log_seq, gate_seq);
    EXPECT_EQ(s.fallbacks, fallbacks);
    // Saving again gives the same image but for the kept counters.
    std::vector<uint8_t> again = save();
    // Compares bytes 16 to 91, then 19208 to 49423, then the second block to the end of the
    // section. The stretches between them include the kept counters and logs, which differ after
    // ten more frames.
    EXPECT_EQ(std::memcmp(again.data() + 16, section.data() + 16, 76), 0);
    EXPECT_EQ(std::memcmp(again.data() + 19208, section.data() + 19208, 49424 - 19208), 0);
    EXPECT_EQ(std::memcmp(again.data() + kWsBlock2Offset, section.data() + kWsBlock2Offset,
                          kWsSectionSize - kWsBlock2Offset),
              0);
}

TEST_F(ExtensionTest, ValidationRefusals) {
    const std::vector<uint8_t> good = save();
    EXPECT_TRUE(ws_state_ext_validate(scene.get(), good.data(), good.size()));
    EXPECT_FALSE(ws_state_ext_validate(scene.get(), good.data(), good.size() - 1));
    EXPECT_FALSE(
        ws_state_ext_save(scene.get(), std::vector<uint8_t>(kWsSectionSize + 1).data(), kWsSectionSize + 1));
    // Each case changes one field of a good section. Several sit just past a limit: 1,024 objects
    // are accepted and 1,025 refused, and 0x10000 is one more than 16 bits hold. An origin of
    // 0x7FFFFFF0 is only 15 below the largest int32_t, so adding a column number of 16 would
    // already overflow.
    struct Case {
        const char *what;
        size_t offset;
        int32_t value;
    } cases[] = {
        {"1,024 live objects pass", 19596, 1024},
        {"1,025 live objects", 19596, 1025},
        {"1,025 captured objects", 19600, 1025},
        {"1,025 snapshot objects", kWsBlock2Offset + 48, 1025},
        {"negative count", 19596, -1},
        {"capture flag 2", kWsCaptureValidOffset, 2},
        {"room right of the buffers", 60, 4097},
        {"room left bound negative", 56, -1},
        {"room reversed", 56, 4097},
        {"view wider than the buffers", 44, 4097},
        {"negative margin", 48, -1},
        {"margin beyond the buffers", 52, 5000},
        {"screen origin far away", 32, 0x7FFFFFF0},
        {"view origin far away", 40, -0x7FFFFFF0},
        {"camera beyond a word", 24, 0x10000},
        {"snapshot room", kWsBlock2Offset + 44, 5000},
        {"snapshot view", kWsBlock2Offset + 28, 9000},
        {"snapshot origin", kWsBlock2Offset + 24, 0x40000000},
        {"spawn edge", 49400, -2},
        {"spawn edge beyond a word", 49404, 0x10000},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bad = good;
        put32(bad, c.offset, c.value);
        // The label decides the expected result: a case is expected to validate only if its text
        // contains "pass". Keep that word out of the labels of refused cases.
        const bool pass = std::strstr(c.what, "pass") != nullptr;
        EXPECT_EQ(ws_state_ext_validate(scene.get(), bad.data(), bad.size()), pass) << c.what;
    }
}

TEST_F(ExtensionTest, OtherModSettingsAreRefused) {
    const std::vector<uint8_t> good = save();
    struct Case {
        int32_t mods_settings_t::*field;
        int32_t value;
    } cases[] = {{&mods_settings_t::Width, 256}, {&mods_settings_t::Spawns, 0}, {&mods_settings_t::DX, 1}};
    for (const Case &c : cases) {
        // The whole settings struct is put back after each case, and the section must then
        // validate again, which pins the refusal on the one changed field.
        mods_settings_t saved = *mods_settings();
        mods_settings()->*c.field = c.value;
        EXPECT_FALSE(ws_state_ext_validate(scene.get(), good.data(), good.size()));
        *mods_settings() = saved;
        EXPECT_TRUE(ws_state_ext_validate(scene.get(), good.data(), good.size()));
    }
}

// Runs the hook without a load after it. SetUp left a valid, wide capture, so the cleared values
// and the -1 marks come from the hook itself.
TEST_F(ExtensionTest, StateLoadedHookClearsTheLiveCapture) {
    ws_state_t &s = ws_state();
    ws_on_state_loaded(scene.get());
    EXPECT_EQ(ws_capture_valid(), 0);
    EXPECT_EQ(s.wide, 0);
    EXPECT_EQ(s.margin_left, 0);
    EXPECT_EQ(s.bounds[1], 0);
    EXPECT_EQ(s.spawn_cursor, -1);
    EXPECT_EQ(s.spawn_frame[1], -1);
}

TEST_F(ExtensionTest, MachineStateRoundTripCarriesTheCompositor) {
    gb_context_t *ctx = scene.get();
    uint8_t *image = nullptr;
    size_t length = 0;
    ASSERT_TRUE(gb_save_state_buffer(ctx, &image, &length));
    // A copy, because ws_capture() refers to the live snapshot, which the frames below overwrite.
    const ws_capture_t snapshot = ws_capture();
    const int view_left = ws_state().view_left;
    scene.set_camera(1500, 72);
    for (int i = 0; i < 8; ++i)
        scene.frame();
    EXPECT_NE(ws_state().camera_x, 400);
    EXPECT_TRUE(gb_deserialize_state(ctx, image, length));
    EXPECT_EQ(ws_state().camera_x, 400);
    EXPECT_EQ(ws_state().view_left, view_left);
    EXPECT_EQ(ws_state().wide, 1);
    EXPECT_EQ(std::memcmp(&ws_capture(), &snapshot, sizeof snapshot), 0);
    // The same image is refused once the Width setting differs, and nothing changes.
    mods_settings()->Width = 256;
    // Moves the camera away from 400 once more, so a refused load that had still written some of
    // its fields would show up in camera_x.
    scene.set_camera(1500, 72);
    scene.frame();
    const int camera = ws_state().camera_x;
    EXPECT_FALSE(gb_deserialize_state(ctx, image, length));
    EXPECT_EQ(ws_state().camera_x, camera);
    std::free(image);
}

} // namespace
