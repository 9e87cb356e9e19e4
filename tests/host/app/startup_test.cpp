// The command line: one pass over the arguments with the option table's defaults and quirks, the
// settings handed to the comparison runs, the model choice and the boolean environment switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gb.h"
#include "startup.h"

namespace {

// Builds an argument vector the way main receives one, so each table row lists only what follows
// the program name. The strings live in the by-value parameter and die on return, so the returned
// options must not keep pointers into argv.
launch_options_t parse(std::vector<std::string> args) {
    // Has to happen before any pointer is taken: inserting at the front moves the strings and may
    // reallocate the vector, which would leave earlier data() pointers dangling.
    args.insert(args.begin(), "velkora");
    std::vector<char *> argv;
    // By reference, because a copy would end with each iteration and leave its pointer dangling.
    for (std::string &a : args)
        argv.push_back(a.data());
    // No null pointer follows the last entry, so the parser has to stop at the count.
    return parse_launch_options(static_cast<int>(argv.size()), argv.data());
}

// One row: a command line and the checks on its result. The check sees only the parsed options and
// derives the comparison settings from them when it needs them.
struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    std::function<void(const launch_options_t &)> check;
};

TEST(StartupOptions, TableOfCommandLines) {
    const std::vector<OptionCase> cases = {
        {"no arguments keep every default",
         {},
         [](const launch_options_t &o) {
             EXPECT_EQ(o.model, "auto");
             EXPECT_EQ(o.limit, 0u);
             EXPECT_EQ(o.limit_frames, 0u);
             EXPECT_EQ(o.hotspot_limit, 8u);
             EXPECT_EQ(o.debug_audio_seconds, 10u);
             // Three states: -1 means neither smoothing option was given, which stays distinct
             // from the 0 that --no-smooth-lcd-transitions leaves.
             EXPECT_EQ(o.smooth, -1);
             EXPECT_FALSE(o.differential || o.cosim || o.boot_gate || o.benchmark);
             EXPECT_EQ(o.input_kind, launch_options_t::input_source::none);
             // The settings can be derived even when no comparison run was asked for, so their
             // defaults are checked here too.
             const gb_cosim_options_t c = cosim_settings(o);
             EXPECT_EQ(c.stride, 456u);
             // With no pair given the result equals --cosim-pair ab: the first side translated
             // (0), the second interpreted (1).
             EXPECT_EQ(c.first_interpreted, 0);
             EXPECT_EQ(c.second_interpreted, 1);
             EXPECT_EQ(c.input_script, nullptr);
             EXPECT_EQ(differential_settings(o).steps, 10000u);
             EXPECT_EQ(differential_settings(o).log_interval, 1000u);
             EXPECT_EQ(differential_settings(o).compare_memory, 1);
         }},
        {"--log-file and its value are skipped",
         {"--log-file", "--trace", "--limit-frames", "7"},
         [](const launch_options_t &o) {
             // --trace sits where the file name belongs, so it is consumed as the value. Exactly
             // two arguments are skipped, since --limit-frames right after them still takes its 7.
             EXPECT_FALSE(o.trace);
             EXPECT_EQ(o.limit_frames, 7u);
         }},
        {"--log-file as the last argument is ignored",
         {"--trace", "--log-file"},
         [](const launch_options_t &o) { EXPECT_TRUE(o.trace); }},
        {"--differential then --differential-frames: bounded by frames",
         {"--differential", "--differential-frames", "5"},
         [](const launch_options_t &o) {
             EXPECT_TRUE(o.differential);
             // The count after --differential is optional, and a following dash argument is not
             // taken for it. With a frame bound and no explicit count, the step bound drops from
             // the default 10000 to 0.
             EXPECT_EQ(differential_settings(o).steps, 0u);
             EXPECT_EQ(differential_settings(o).frames, 5u);
         }},
        {"--differential N keeps N beside frames",
         {"--differential", "200", "--differential-frames", "5"},
         [](const launch_options_t &o) {
             EXPECT_EQ(differential_settings(o).steps, 200u);
             EXPECT_EQ(differential_settings(o).frames, 5u);
         }},
        {"--differential before a dash argument keeps 10000",
         {"--differential", "--differential-no-memory"},
         [](const launch_options_t &o) {
             // Only a frame bound clears the default step count; another differential option
             // leaves it alone.
             EXPECT_EQ(differential_settings(o).steps, 10000u);
             EXPECT_EQ(differential_settings(o).compare_memory, 0);
         }},
        {"a count that is not a whole number is refused",
         {"--limit-frames", "abc", "--differential", "12x", "--cosim-stride", "4294967296"},
         [](const launch_options_t &o) {
             // The message names the first bad value and later arguments do not replace it. The
             // last value, 4294967296, is one more than the largest stride accepted in the next
             // row.
             EXPECT_EQ(o.error, "Option --limit-frames needs a number, not 'abc'") << "the first refusal";
             EXPECT_FALSE(o.limit_frames_set);
         }},
        {"numbers at the edges of their ranges are taken",
         {"--view-width", "-40", "--cosim-stride", "4294967295", "--log-slow-vsync", "0.25", "--limit",
          "18446744073709551615"},
         [](const launch_options_t &o) {
             EXPECT_EQ(o.error, "");
             // A required value may start with a dash, unlike the optional count of
             // --differential.
             EXPECT_EQ(o.view_width, -40);
             EXPECT_EQ(o.cosim_stride, 4294967295u);
             EXPECT_DOUBLE_EQ(o.log_slow_vsync, 0.25);
             // This is 2^64 - 1, which a parse through a signed 64-bit type could not hold.
             EXPECT_EQ(o.limit, UINT64_MAX);
         }},
        {"unknown arguments are listed in order and the rest still applies",
         {"--frob", "x", "--trace"},
         [](const launch_options_t &o) {
             // The parser cannot know whether an unknown option takes a value, so the word after
             // it is listed as an entry of its own. Neither one sets the error text.
             EXPECT_EQ(o.unknown, (std::vector<std::string>{"--frob", "x"}));
             EXPECT_TRUE(o.trace);
             EXPECT_EQ(o.error, "");
         }},
        {"--model as the last argument keeps auto",
         {"--model"},
         [](const launch_options_t &o) { EXPECT_EQ(o.model, "auto"); }},
        {"--cosim-inject with an unknown word injects nothing",
         {"--cosim-inject", "vram", "--cosim-pair", "ab"},
         [](const launch_options_t &o) {
             const gb_cosim_options_t c = cosim_settings(o);
             // 0 stands for no fault, so real targets count from 1: wram gives 1 and timer gives 5
             // in the rows below.
             EXPECT_EQ(c.fault_target, 0);
             EXPECT_EQ(c.first_interpreted, 0);
             EXPECT_EQ(c.second_interpreted, 1);
         }},
        {"--cosim-inject targets in order, pair bb",
         {"--cosim-inject", "timer", "--cosim-inject-at", "12", "--cosim-pair", "bb"},
         [](const launch_options_t &o) {
             const gb_cosim_options_t c = cosim_settings(o);
             EXPECT_EQ(c.fault_target, 5);
             EXPECT_EQ(c.fault_checkpoint, 12u);
             EXPECT_EQ(c.first_interpreted, 1);
             EXPECT_EQ(c.second_interpreted, 1);
         }},
        {"--cosim-pair aa runs both translated",
         {"--cosim", "--cosim-pair", "aa", "--cosim-inject", "wram", "--cosim-stride", "100"},
         [](const launch_options_t &o) {
             const gb_cosim_options_t c = cosim_settings(o);
             EXPECT_EQ(c.first_interpreted, 0);
             EXPECT_EQ(c.second_interpreted, 0);
             EXPECT_EQ(c.fault_target, 1);
             EXPECT_EQ(c.stride, 100u);
         }},
        {"--input text goes to both comparison runs",
         {"--input", "F10:A:5"},
         [](const launch_options_t &o) {
             EXPECT_EQ(o.input_kind, launch_options_t::input_source::tokens);
             // Compares the characters; EXPECT_EQ on two C strings would compare addresses.
             EXPECT_STREQ(differential_settings(o).input_script, "F10:A:5");
             EXPECT_STREQ(cosim_settings(o).input_script, "F10:A:5");
         }},
        {"a later --script replaces --input",
         {"--input", "F1:A:1", "--script", "s.txt"},
         [](const launch_options_t &o) {
             // A single input_kind records the source, so whichever of --input and --script comes
             // last decides it.
             EXPECT_EQ(o.input_kind, launch_options_t::input_source::script);
             EXPECT_EQ(o.script, "s.txt");
         }},
        {"a later --input replaces --script",
         {"--script", "s.txt", "--input", "F1:A:1"},
         [](const launch_options_t &o) { EXPECT_EQ(o.input_kind, launch_options_t::input_source::tokens); }},
        {"--debug-performance keeps a given frame threshold",
         {"--debug-performance", "--log-slow-frames", "5"},
         [](const launch_options_t &o) {
             // The given 5 wins over the 1.0 that the option sets by itself, while the vsync
             // threshold, not given, still becomes 0.1.
             EXPECT_DOUBLE_EQ(o.log_slow_frames, 5.0);
             EXPECT_DOUBLE_EQ(o.log_slow_vsync, 0.1);
             EXPECT_TRUE(o.report_hotspots && o.log_lcd_transitions && o.log_frame_fallbacks &&
                         o.audio_stats);
         }},
        {"--debug-performance alone sets both thresholds",
         {"--debug-performance"},
         [](const launch_options_t &o) {
             EXPECT_DOUBLE_EQ(o.log_slow_frames, 1.0);
             EXPECT_DOUBLE_EQ(o.log_slow_vsync, 0.1);
         }},
        {"the last smoothing option wins",
         {"--no-smooth-lcd-transitions", "--smooth-lcd-transitions", "--no-smooth-lcd-transitions"},
         [](const launch_options_t &o) { EXPECT_EQ(o.smooth, 0); }},
        {"signed view width and numbers",
         {"--view-width", "-3", "--limit", "123456789012", "--interpreter-hotspot-limit", "0"},
         [](const launch_options_t &o) {
             EXPECT_TRUE(o.view_width_set);
             EXPECT_EQ(o.view_width, -3);
             // Too large for 32 bits, so the limit must be parsed and stored as a 64-bit value.
             EXPECT_EQ(o.limit, 123456789012ull);
             // An explicit 0 is kept and not mistaken for a missing value, which would give the
             // default 8.
             EXPECT_EQ(o.hotspot_limit, 0u);
         }},
        {"unknown arguments are ignored",
         {"--bogus", "x", "--boot-gate", "--boot-rom", "b.bin", "--benchmark"},
         [](const launch_options_t &o) {
             EXPECT_TRUE(o.boot_gate);
             EXPECT_TRUE(o.boot_rom_set);
             EXPECT_EQ(o.boot_rom, "b.bin");
             EXPECT_TRUE(o.benchmark);
         }},
    };
    for (const OptionCase &c : cases) {
        // Adds the row's name to any failure inside its check, which otherwise would show only a
        // line in a lambda.
        SCOPED_TRACE(c.name);
        // The arguments are copied into parse, so the table stays unchanged and each row starts
        // from fresh options.
        c.check(parse(c.args));
    }
}

// Crosses builds with model words. "auto" follows the build, "dmg" is refused only by the
// colour-only build, and "cgb" on a build without colour support is accepted in compatibility
// mode. Words match by exact case, so "AUTO" is refused.
TEST(StartupModel, ModelChoiceFollowsTheBuild) {
    gb_config_t mono = {};
    gb_config_t colour_only = {};
    colour_only.cgb_supported = 1;
    colour_only.cgb_only = 1;
    gb_config_t dual = {};
    dual.cgb_supported = 1;
    struct Case {
        const gb_config_t *build;
        const char *model;
        bool accepted;
        // hw and compat are compared only in accepted rows.
        uint32_t hw;
        uint8_t compat;
    } cases[] = {
        {&mono, "auto", true, 0, 0},       {&colour_only, "auto", true, 1, 0}, {&mono, "dmg", true, 0, 0},
        {&dual, "dmg", true, 0, 0},        {&colour_only, "dmg", false, 0, 0}, {&mono, "cgb", true, 1, 1},
        {&colour_only, "cgb", true, 1, 0}, {&mono, "gba", false, 0, 0},        {&mono, "AUTO", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        gb_config_t out = {};
        // A marker outside the 0 and 1 that accepted rows expect, so any write by a refused call
        // shows up.
        out.model = 77;
        // Each capture must be ended by GetCapturedStderr before the next iteration, because
        // googletest aborts when a second capture starts while one is active.
        testing::internal::CaptureStderr();
        const bool accepted = choose_model(*c.build, c.model, &out);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_EQ(out.model, c.hw);
            EXPECT_EQ(out.cgb_compatibility_mode, c.compat);
            EXPECT_TRUE(err.empty());
        } else {
            EXPECT_EQ(out.model, 77u) << "a refused model leaves the output alone";
            EXPECT_FALSE(err.empty());
        }
    }
}

// Each word counts in all-lower or all-upper case only, so "On" and "True" are off. Nothing is
// trimmed (" 1" is off), and a number other than 1 does not switch the flag on.
TEST(StartupEnv, FlagAcceptsExactWordsOnly) {
    const struct {
        const char *value;
        bool on;
    } cases[] = {{"1", true},  {"true", true},  {"TRUE", true}, {"yes", true}, {"YES", true},
                 {"on", true}, {"ON", true},    {"On", false},  {"2", false},  {"", false},
                 {"0", false}, {"True", false}, {" 1", false}};
    for (const auto &c : cases) {
        // The final 1 allows overwriting; without it the variable would keep the first row's "1"
        // and the later rows would test nothing new.
        setenv("VELKORA_TEST_FLAG", c.value, 1);
        EXPECT_EQ(env_flag("VELKORA_TEST_FLAG"), c.on) << "'" << c.value << "'";
    }
    // An unset variable is a separate case from the empty one above, and removing it also keeps
    // the value from leaking into later tests in the same process.
    unsetenv("VELKORA_TEST_FLAG");
    EXPECT_FALSE(env_flag("VELKORA_TEST_FLAG"));
}

} // namespace
