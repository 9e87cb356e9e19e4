// Process entry: the log-file redirection, the command line, the launch decision, the build and model
// choice, the three comparison test modes and the normal run up to and after the frame loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"

struct gb_config_t;

// The launch options of one command line, read in one left-to-right pass.
struct launch_options_t {
    bool trace = false;
    bool trace_entries_set = false;
    std::string trace_entries;
    bool limit_set = false;
    uint64_t limit = 0;
    bool limit_frames_set = false;
    uint64_t limit_frames = 0;
    // --input and --script fill one list: the later of the two on the command line wins.
    enum class input_source { none, tokens, script } input_kind = input_source::none;
    bool input_set = false;
    std::string input; // the --input text, also handed to the comparison runs
    std::string script;
    bool record_input_set = false;
    std::string record_input;
    bool record_set = false;
    std::string record;
    bool view_width_set = false;
    int32_t view_width = 0;
    bool dump_frames_set = false, dump_present_set = false, dump_cycle_set = false;
    std::string dump_frames, dump_present_frames, dump_cycle_frames;
    bool prefix_set = false;
    std::string screenshot_prefix;
    bool debug_performance = false;
    bool debug_audio = false;
    uint32_t debug_audio_seconds = 10;
    bool debug_audio_trace = false;
    bool audio_stats = false;
    double log_slow_frames = 0;
    double log_slow_vsync = 0;
    bool log_frame_fallbacks = false;
    bool log_lcd_transitions = false;
    bool report_hotspots = false;
    uint32_t hotspot_limit = 8;
    int smooth = -1; // -1 not given, else the value for set_smooth_slow_frames
    std::string model = "auto";
    bool differential = false;
    bool differential_n_given = false;
    uint64_t differential_steps = 10000;
    uint64_t differential_frames = 0;
    uint64_t differential_log = 1000;
    bool differential_memory = true;
    bool differential_log_fallbacks = false;
    bool differential_fail_on_fallback = false;
    bool cosim = false;
    uint32_t cosim_stride = 456;
    uint64_t cosim_frames = 0, cosim_checkpoints = 0, cosim_audit = 0, cosim_log = 0;
    std::string cosim_pair;
    int32_t cosim_inject = 0;
    uint64_t cosim_inject_at = 0;
    bool boot_rom_set = false;
    std::string boot_rom;
    bool boot_gate = false;
    bool oracle_selfcheck = false;
    bool cosim_oracle = false;
    bool benchmark = false;
    // Arguments that match no option, in order (reported, then ignored), and the first refusal: a
    // number option whose value is not a number of its range. A refusal ends the run with status 1.
    std::vector<std::string> unknown;
    std::string error;
};

// The pass over argv[1..argc-1]; unknown arguments are listed and a value-taking option without a value is
// ignored. Applies the performance-logging defaults afterwards. Has no side effects.
launch_options_t parse_launch_options(int argc, char **argv);
// The settings of the two comparison runs as the options give them.
gb_diff_options_t differential_settings(const launch_options_t &options);
gb_cosim_options_t cosim_settings(const launch_options_t &options);

// Applies --model to a copy of the build's configuration; false (with the message printed) on refusal.
bool choose_model(const gb_config_t &build, const std::string &model, gb_config_t *out);

bool env_flag(const char *name);
void set_benchmark_mode(bool on);
// Settles headless (GBZEPHRA_HEADLESS) and window-less (benchmark) runs; true when the run shows a window.
bool decide_window_mode(void);
int decide_launch_mode(void);
void print_interpreter_summary(void);

int main_with_log_file(int argc, char **argv);
int run_main(int argc, char **argv);
