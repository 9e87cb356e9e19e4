/*
 * Takes the program from its command line to its exit status. The arguments are parsed into a
 * plain options record, whose side effects are applied before the window and launcher decisions
 * that depend on them. A game body and a hardware model are then chosen, and the run either
 * compares two machines in a test mode or drives one machine through the host and the frame loop.
 * The run mode flags, the once-only launcher decision and the interpreter summary registration are
 * shared state, and the summary must be let go before the machine it points to is destroyed.
 */
#include "startup.h"

#include <SDL.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "events.h"
#include "file_opens.h"
#include "frame_dump.h"
#include "frame_loop.h"
#include "game.h"
#include "game_seam.h"
#include "gb.h"
#include "harness.h"
#include "host_platform.h"
#include "input_auto.h"
#include "launcher_bootstrap.h"
#include "rom_provision.h"
#include "save_files.h"
#include "state_dir.h"
#include "window.h"

namespace {

// Number values: the whole text must be the number (decimal, no sign for counts), within the range of
// the setting it fills; otherwise the option is refused.
bool parse_unsigned(const char *text, uint64_t max, uint64_t *out) {
    // The first character is tested apart from the loop so that null and empty text are refused;
    // the loop alone would accept empty text as 0.
    if (!text || *text < '0' || *text > '9')
        return false;
    uint64_t v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests for overflow before multiplying, since the product itself could wrap. With max
        // 4294967295 and v 429496729, a next digit 5 gives (max - 5) / 10 = 429496729 and passes,
        // while 6 gives 429496728 and is refused. The subtraction needs max to be at least 9,
        // which holds for the callers here.
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

bool parse_signed32(const char *text, int32_t *out) {
    // Only one leading minus is stripped, so "-" leaves empty text and "--5" leaves "-5", both of
    // which parse_unsigned refuses. The negative limit is one larger so that -2147483648 is
    // accepted; that magnitude does not fit an int32_t, which is why the sign is applied in 64
    // bits before narrowing.
    const bool negative = text && *text == '-';
    uint64_t magnitude = 0;
    if (!parse_unsigned(negative ? text + 1 : text, negative ? 2147483648ull : 2147483647ull, &magnitude))
        return false;
    *out =
        static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    return true;
}

bool parse_fraction(const char *text, double *out) {
    // strtod skips leading white space by itself, so " 5" has to be turned away here.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // Text without a number leaves end at its start, so *end is not the terminator and the value
    // is refused, as is trailing text such as "5ms". strtod also reads "inf" and "nan", which the
    // finite test stops. A negative number does pass.
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// The result is the word's place in the table counted from 1, so "ppu" gives 2. The order of the
// table is therefore part of the meaning: reordering it changes which fault_target a word selects.
// A word not in the table gives GB_COSIM_FAULT_NONE without an error.
int32_t cosim_target(const std::string &word) {
    static const char *const kTargets[] = {"wram", "ppu", "apu", "cpu", "timer"};
    for (int i = 0; i < 5; ++i)
        if (word == kTargets[i])
            return i + 1;
    return GB_COSIM_FAULT_NONE;
}

// Interpreter summary registration.
struct summary_registration_t {
    // Set by run_main after a successful boot and cleared by the print, so whichever exit path
    // prints first is the only one that does.
    bool active = false;
    // Borrowed from run_main, which nulls it before gb_destroy; an exit handler must not find a
    // destroyed machine here.
    gb_context_t *ctx = nullptr;
    uint32_t limit = 8;
    // An atexit registration cannot be taken back, so this keeps it to one, and the handler relies
    // on `active` to know whether there is anything to print.
    bool exit_handler = false;
} g_summary;

// run_main and host_init both call decide_launch_mode; this makes the second call do nothing, so
// the launcher is not opened again.
bool g_launch_decided = false;

// Covers exits through std::exit. After a normal end the summary is already inactive and this
// prints nothing.
void summary_at_exit() {
    print_interpreter_summary();
}

// The runtime calls this just before it ends the process at the instruction limit: the save files
// first, so nothing the game wrote is lost, then the interpreter summary when one was asked for.
void limit_exit_hook() {
    host_save_before_exit();
    print_interpreter_summary();
}

// Has to run before launcher_wanted is asked, because that looks at the scripted inputs and the
// dump lists, which belong to the options handled here.
void apply_side_effect_options(const launch_options_t &o) {
    if (o.trace) {
        gb_trace_enabled = true;
        gb_print_out("Trace enabled\n");
    }
    if (o.trace_entries_set)
        gb_set_entry_trace_path(o.trace_entries.c_str());
    if (o.limit_set) {
        gb_instruction_limit = o.limit;
        gb_print_out("Instruction limit: %llu\n", static_cast<unsigned long long>(o.limit));
    }
    // Only announces the limit; run_main puts the number into frame_loop_config, where it takes
    // effect.
    if (o.limit_frames_set)
        gb_print_out("Frame limit: %llu\n", static_cast<unsigned long long>(o.limit_frames));
    // One input source at most is loaded: --input and --script both set input_kind, so the later
    // one on the command line wins.
    if (o.input_kind == launch_options_t::input_source::tokens)
        parse_input_tokens(o.input.c_str());
    else if (o.input_kind == launch_options_t::input_source::script)
        load_input_script(o.script.c_str());
    if (o.record_input_set)
        start_input_recording(o.record_input.c_str());
    if (o.record_set)
        open_record_file(o.record.c_str());
    if (o.view_width_set)
        gb_set_view_width_request(o.view_width);
    if (o.dump_frames_set)
        parse_dump_frames(o.dump_frames.c_str());
    if (o.dump_present_set)
        parse_dump_present_frames(o.dump_present_frames.c_str());
    if (o.dump_cycle_set)
        parse_dump_cycle_frames(o.dump_cycle_frames.c_str());
    if (o.prefix_set)
        set_screenshot_prefix(o.screenshot_prefix.c_str());
    if (o.debug_performance)
        gb_print_err("[PERF] Enabled performance debug logging (frame>=%.3fms, vsync>=%.3fms, fallbacks, LCD "
                     "transitions, audio stats)\n",
                     o.log_slow_frames, o.log_slow_vsync);
}

// Boots both machines of a test mode. The boot function keeps the image it loaded in the build's global
// and each machine holds its own copy, so the first image is released before the second boot replaces it.
void boot_both(const game_body_t *body, gb_context_t *a, gb_context_t *b) {
    body->boot(a);
    if (body->rom_data_global) {
        // Clearing the pointer along with the release keeps the second boot from finding the
        // address of freed memory in the global.
        std::free(*body->rom_data_global);
        *body->rom_data_global = nullptr;
    }
    body->boot(b);
}

gb_context_t *create_named(const gb_config_t &config, const game_body_t *body) {
    gb_context_t *ctx = gb_create(&config);
    if (ctx)
        gb_set_save_name(ctx, body->name);
    return ctx;
}

// Both machines are made from one config and booted by one body, so they begin alike. The result
// is the process exit status: 0 for a match, 1 for a mismatch or a failed creation. The host is
// not started in this mode, so neither machine has a window, sound or save callbacks from
// host_attach_game.
int run_differential(const launch_options_t &o, const gb_config_t &config, const game_body_t *body) {
    gb_context_t *a = create_named(config, body);
    gb_context_t *b = create_named(config, body);
    if (!a || !b) {
        gb_print_err("Failed to create differential contexts\n");
        gb_destroy(a);
        gb_destroy(b);
        return 1;
    }
    boot_both(body, a, b);
    const gb_diff_options_t settings = differential_settings(o);
    gb_diff_result_t result = {};
    const bool matched = gb_diff_run(a, b, &settings, &result);
    gb_destroy(a);
    gb_destroy(b);
    return matched ? 0 : 1;
}

int run_cosim(const launch_options_t &o, const gb_config_t &config, const game_body_t *body) {
    gb_context_t *a = create_named(config, body);
    gb_context_t *b = create_named(config, body);
    if (!a || !b) {
        gb_print_err("Failed to create co-sim contexts\n");
        gb_destroy(a);
        gb_destroy(b);
        return 1;
    }
    boot_both(body, a, b);
    const gb_cosim_options_t settings = cosim_settings(o);
    gb_cosim_result_t result = {};
    const bool matched = gb_cosim_run(a, b, &settings, &result);
    // The result line is printed for a match too; the message is added only on a mismatch,
    // otherwise both trailing strings are empty and the line ends after the chain value.
    gb_print_err(
        "[COSIM] result matched=%d checkpoints=%llu frames=%llu chain=%016llX%s%s\n", matched ? 1 : 0,
        static_cast<unsigned long long>(result.checkpoints), static_cast<unsigned long long>(result.frames),
        static_cast<unsigned long long>(result.chain), matched ? "" : " msg=", matched ? "" : result.message);
    gb_destroy(a);
    gb_destroy(b);
    return matched ? 0 : 1;
}

int run_boot_gate(const launch_options_t &o, const gb_config_t &config, const game_body_t *body) {
    if (!o.boot_rom_set) {
        gb_print_err("[BOOTGATE] --boot-gate requires --boot-rom PATH\n");
        return 1;
    }
    FILE *f = open_regular_file(o.boot_rom.c_str(), "rb");
    if (!f) {
        gb_print_err("[BOOTGATE] cannot open boot ROM: %s\n", o.boot_rom.c_str());
        return 1;
    }
    uint8_t bytes[2304];
    // A short file is not an error at this point: the byte count goes to gb_load_boot_rom, whose
    // refusal is reported below with that size.
    const size_t count = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    gb_context_t *a = create_named(config, body);
    gb_context_t *b = create_named(config, body);
    if (!a || !b) {
        gb_print_err("[BOOTGATE] context create failed\n");
        gb_destroy(a);
        gb_destroy(b);
        return 1;
    }
    boot_both(body, a, b);
    if (!gb_load_boot_rom(a, bytes, count)) {
        gb_print_err("[BOOTGATE] bad boot ROM size %zu (need 256 or 2304)\n", count);
        gb_destroy(a);
        gb_destroy(b);
        return 1;
    }
    // Only the first machine receives the boot ROM, and it is reset once the image is in place.
    // The second stays as body->boot left it, which gives the gate a directly started machine to
    // compare with.
    gb_reset(a, false);
    gb_cosim_result_t result = {};
    const bool matched = gb_boot_gate(a, b, 0, &result);
    gb_destroy(a);
    gb_destroy(b);
    return matched ? 0 : 1;
}

void set_title_from_header(const gb_context_t *ctx) {
    // 323 is 0x143, so a larger image contains the whole title field read below, 0x134 to 0x142.
    if (!ctx->rom || ctx->rom_size <= 323)
        return;
    char title[16];
    for (int i = 0; i < 15; ++i) {
        const uint8_t c = ctx->rom[0x134 + i];
        // The first unprintable byte becomes the terminator, so later bytes are copied but not
        // shown. Fifteen bytes are read because 0x143, the sixteenth of the old title field, holds
        // the colour flag on Game Boy Color cartridges.
        title[i] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '\0';
    }
    title[15] = '\0';
    // A blank title leaves the window title as it was.
    if (title[0])
        set_window_title(title);
}

} // namespace

// Only fills the record and touches nothing outside it, so run_main can still refuse the command
// line before a file is opened. Parsing goes on after an error, but only the first error is kept.
// A text option without its value is passed over, while a number option without one is an error.
launch_options_t parse_launch_options(int argc, char **argv) {
    launch_options_t o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        const char *value = has_value ? argv[i + 1] : nullptr;
        // Uses up the next argument whatever it looks like: "--model --trace" makes "--trace" the
        // model and does not switch tracing on. The index moves on even when the value is refused,
        // so a bad number is not also reported as an unknown option.
        auto take = [&](auto &&apply) {
            if (has_value) {
                apply(value);
                ++i;
            }
        };
        auto refuse = [&](const char *v) {
            if (o.error.empty())
                o.error = "Option " + arg + " needs a number, not '" + v + "'";
        };
        // A number option given as the last argument is refused like one with a wrong value: ignoring it
        // would run without the bound the user asked for (a frame limit that never ends the run).
        auto refuse_missing = [&]() {
            if (!has_value && o.error.empty())
                o.error = "Option " + arg + " needs a number";
        };
        // A count of at most `max`, stored through `store`; refused when the value is not such a number.
        auto take_count = [&](uint64_t max, auto &&store) {
            refuse_missing();
            take([&](const char *v) {
                uint64_t n = 0;
                if (parse_unsigned(v, max, &n))
                    store(n);
                else
                    refuse(v);
            });
        };
        auto take_fraction = [&](double *target) {
            refuse_missing();
            take([&](const char *v) {
                if (!parse_fraction(v, target))
                    refuse(v);
            });
        };
        // main_with_log_file has already acted on this option; it is matched here only to step
        // over the path, which would otherwise land among the unknown options.
        if (arg == "--log-file") {
            take([](const char *) {});
        } else if (arg == "--trace") {
            o.trace = true;
        } else if (arg == "--trace-entries") {
            take([&](const char *v) {
                o.trace_entries_set = true;
                o.trace_entries = v;
            });
        } else if (arg == "--limit") {
            take_count(UINT64_MAX, [&](uint64_t n) {
                o.limit_set = true;
                o.limit = n;
            });
        } else if (arg == "--limit-frames") {
            // A value of 0 is accepted and means no limit to the frame loop.
            take_count(UINT64_MAX, [&](uint64_t n) {
                o.limit_frames_set = true;
                o.limit_frames = n;
            });
        } else if (arg == "--input") {
            take([&](const char *v) {
                // Kept apart from input_kind because the two test modes look only at input_set.
                // With "--input X --script Y" a normal run loads the script, while --differential
                // and --cosim still use X.
                o.input_set = true;
                o.input = v;
                o.input_kind = launch_options_t::input_source::tokens;
            });
        } else if (arg == "--record-input") {
            take([&](const char *v) {
                o.record_input_set = true;
                o.record_input = v;
            });
        } else if (arg == "--record") {
            take([&](const char *v) {
                o.record_set = true;
                o.record = v;
            });
        } else if (arg == "--script") {
            take([&](const char *v) {
                o.script = v;
                o.input_kind = launch_options_t::input_source::script;
            });
        } else if (arg == "--view-width") {
            refuse_missing();
            take([&](const char *v) {
                if (parse_signed32(v, &o.view_width))
                    o.view_width_set = true;
                else
                    refuse(v);
            });
        } else if (arg == "--dump-frames") {
            take([&](const char *v) {
                o.dump_frames_set = true;
                o.dump_frames = v;
            });
        } else if (arg == "--dump-present-frames") {
            take([&](const char *v) {
                o.dump_present_set = true;
                o.dump_present_frames = v;
            });
        } else if (arg == "--dump-cycle-frames") {
            take([&](const char *v) {
                o.dump_cycle_set = true;
                o.dump_cycle_frames = v;
            });
        } else if (arg == "--screenshot-prefix") {
            take([&](const char *v) {
                o.prefix_set = true;
                o.screenshot_prefix = v;
            });
        } else if (arg == "--debug-performance") {
            o.debug_performance = true;
        } else if (arg == "--debug-audio") {
            o.debug_audio = true;
        } else if (arg == "--debug-audio-seconds") {
            take_count(UINT32_MAX, [&](uint64_t n) { o.debug_audio_seconds = static_cast<uint32_t>(n); });
        } else if (arg == "--debug-audio-trace") {
            o.debug_audio_trace = true;
        } else if (arg == "--audio-stats") {
            o.audio_stats = true;
        } else if (arg == "--log-slow-frames") {
            take_fraction(&o.log_slow_frames);
        } else if (arg == "--log-slow-vsync") {
            take_fraction(&o.log_slow_vsync);
        } else if (arg == "--log-frame-fallbacks") {
            o.log_frame_fallbacks = true;
        } else if (arg == "--log-lcd-transitions") {
            o.log_lcd_transitions = true;
        } else if (arg == "--report-interpreter-hotspots") {
            o.report_hotspots = true;
        } else if (arg == "--interpreter-hotspot-limit") {
            take_count(UINT32_MAX, [&](uint64_t n) { o.hotspot_limit = static_cast<uint32_t>(n); });
        } else if (arg == "--smooth-lcd-transitions") {
            // The setting has three states: run_main applies it only when it is not negative, so
            // giving neither option leaves the host's own setting alone.
            o.smooth = 1;
        } else if (arg == "--no-smooth-lcd-transitions") {
            o.smooth = 0;
        } else if (arg == "--model") {
            take([&](const char *v) { o.model = v; });
        } else if (arg == "--differential") {
            o.differential = true;
            // The step count is optional, so the next argument is taken only when it does not
            // start with a dash. "--differential 5000" uses up the number, "--differential
            // --cosim-log 5" leaves the next option alone, and "--differential abc" is refused.
            if (has_value && value[0] != '-') {
                if (parse_unsigned(value, UINT64_MAX, &o.differential_steps))
                    o.differential_n_given = true;
                else
                    refuse(value);
                ++i;
            }
        } else if (arg == "--differential-frames") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.differential_frames = n; });
        } else if (arg == "--differential-log") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.differential_log = n; });
        } else if (arg == "--differential-no-memory") {
            o.differential_memory = false;
        } else if (arg == "--differential-log-fallbacks") {
            o.differential_log_fallbacks = true;
        } else if (arg == "--differential-fail-on-fallback") {
            o.differential_fail_on_fallback = true;
        } else if (arg == "--cosim") {
            o.cosim = true;
        } else if (arg == "--cosim-stride") {
            take_count(UINT32_MAX, [&](uint64_t n) { o.cosim_stride = static_cast<uint32_t>(n); });
        } else if (arg == "--cosim-frames") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.cosim_frames = n; });
        } else if (arg == "--cosim-checkpoints") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.cosim_checkpoints = n; });
        } else if (arg == "--cosim-audit") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.cosim_audit = n; });
        } else if (arg == "--cosim-log") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.cosim_log = n; });
        } else if (arg == "--cosim-pair") {
            take([&](const char *v) { o.cosim_pair = v; });
        } else if (arg == "--cosim-inject") {
            take([&](const char *v) { o.cosim_inject = cosim_target(v); });
        } else if (arg == "--cosim-inject-at") {
            take_count(UINT64_MAX, [&](uint64_t n) { o.cosim_inject_at = n; });
        } else if (arg == "--boot-rom") {
            take([&](const char *v) {
                o.boot_rom_set = true;
                o.boot_rom = v;
            });
        } else if (arg == "--boot-gate") {
            o.boot_gate = true;
        } else if (arg == "--oracle-selfcheck") {
            o.oracle_selfcheck = true;
        } else if (arg == "--cosim-oracle") {
            o.cosim_oracle = true;
        } else if (arg == "--benchmark") {
            o.benchmark = true;
        } else {
            // A word that follows an unknown option is judged by itself and usually ends up here
            // as well. run_main warns about these and carries on.
            o.unknown.push_back(arg);
        }
    }
    // Done after the loop so that the order of the options does not matter. A positive threshold
    // given by the user stays: with --log-slow-frames 5 the frame threshold remains 5 and only the
    // vsync one becomes 0.1. Zero and negative thresholds are replaced.
    if (o.debug_performance) {
        if (!(o.log_slow_frames > 0))
            o.log_slow_frames = 1.0;
        if (!(o.log_slow_vsync > 0))
            o.log_slow_vsync = 0.1;
        o.report_hotspots = true;
        o.log_lcd_transitions = true;
        o.log_frame_fallbacks = true;
        o.audio_stats = true;
    }
    return o;
}

// "--differential-frames 60" without a step count gives steps 0 and frames 60; "--differential
// 1000 --differential-frames 60" passes both bounds on.
gb_diff_options_t differential_settings(const launch_options_t &o) {
    gb_diff_options_t settings = {};
    // Bounded by frames alone when frames were asked for and no step count was given.
    settings.steps = (o.differential_frames != 0 && !o.differential_n_given) ? 0 : o.differential_steps;
    settings.frames = o.differential_frames;
    settings.log_interval = o.differential_log;
    settings.compare_memory = o.differential_memory;
    settings.log_fallbacks = o.differential_log_fallbacks;
    settings.fail_on_fallback = o.differential_fail_on_fallback;
    // Points into the options record, which must therefore outlive the run that uses these
    // settings.
    settings.input_script = o.input_set ? o.input.c_str() : nullptr;
    return settings;
}

gb_cosim_options_t cosim_settings(const launch_options_t &o) {
    gb_cosim_options_t settings = {};
    // "aa" gives 0 and 0, so neither side is interpreted; "bb" gives 1 and 1, so both are. Any
    // other text, "ab" included, gives 0 and 1, which sets a translated first machine against an
    // interpreted second one.
    settings.first_interpreted = o.cosim_pair == "bb" ? 1 : 0;
    settings.second_interpreted = o.cosim_pair == "aa" ? 0 : 1;
    settings.stride = o.cosim_stride;
    settings.frame_limit = o.cosim_frames;
    settings.checkpoint_limit = o.cosim_checkpoints;
    settings.audit_interval = o.cosim_audit;
    settings.log_interval = o.cosim_log;
    settings.fault_target = o.cosim_inject;
    settings.fault_checkpoint = o.cosim_inject_at;
    settings.input_script = o.input_set ? o.input.c_str() : nullptr;
    return settings;
}

// Works on a copy of the build's config and writes *out only on success, so after a refusal the
// caller's config is not filled in.
bool choose_model(const gb_config_t &build, const std::string &model, gb_config_t *out) {
    gb_config_t c = build;
    if (model == "auto") {
        // A build that supports colour runs as model 1, any other as model 0.
        c.model = build.cgb_supported ? 1 : 0;
        c.cgb_compatibility_mode = 0;
    } else if (model == "dmg") {
        if (build.cgb_only) {
            gb_print_err("CGB-only ROMs cannot run with --model dmg\n");
            return false;
        }
        c.model = 0;
        c.cgb_compatibility_mode = 0;
    } else if (model == "cgb") {
        c.model = 1;
        // Forcing colour hardware on a build without colour support gives model 1 with
        // compatibility mode 1; a build that has colour support runs with the mode at 0.
        c.cgb_compatibility_mode = build.cgb_supported ? 0 : 1;
    } else {
        gb_print_err("Unknown model '%s' (expected auto, dmg, or cgb)\n", model.c_str());
        return false;
    }
    *out = c;
    return true;
}

bool env_flag(const char *name) {
    const char *v = SDL_getenv(name);
    if (!v)
        return false;
    // The spelling must match exactly: "True" or "2" counts as off, just like an unset variable.
    static const char *const kOn[] = {"1", "true", "TRUE", "yes", "YES", "on", "ON"};
    for (const char *on : kOn)
        if (std::strcmp(v, on) == 0)
            return true;
    return false;
}

void set_benchmark_mode(bool on) {
    // Leaves `headless` alone, since no_window without headless is how the rest of the program
    // recognises a benchmark run.
    no_window = on;
}

// True means a windowed run. Headless always brings no_window with it, and the flags are only ever
// switched on here, so the repeated calls during start-up agree with each other.
bool decide_window_mode(void) {
    if (headless || env_flag("GBZEPHRA_HEADLESS")) {
        headless = true;
        no_window = true;
        return false;
    }
    if (!no_window && env_flag("GBZEPHRA_BENCHMARK"))
        no_window = true;
    return !no_window;
}

namespace {

// A windowed run opens the launcher first unless it is scripted, dumps frames or is told not to.
bool launcher_wanted(void) {
    // Gives a meaningful answer only once the command line's input and dump options have been
    // applied.
    return scripted_inputs.count == 0 && dump_lists_empty() && !env_flag("GBZEPHRA_NO_LAUNCHER");
}

} // namespace

int decide_launch_mode(void) {
    if (g_launch_decided)
        return 0;
    // Set ahead of the returns below, so a decision against the launcher is as final as one for
    // it.
    g_launch_decided = true;
    if (!decide_window_mode() || !launcher_wanted())
        return 0;
    // run_main makes this call before it creates a machine and before host_init registers the save
    // at exit, so leaving here has no game progress to write.
    if (launcher_bootstrap() == 1)
        std::exit(0); // the user quit in the launcher
    return 1;
}

// Prints once for each registration: the end of the function clears it, and later calls from the
// exit handler or the limit hook return at once.
void print_interpreter_summary(void) {
    if (!g_summary.active || !g_summary.ctx)
        return;
    const gb_context_t *ctx = g_summary.ctx;
    if (ctx->total_misses || ctx->interp_entries || ctx->coverage_gap) {
        gb_print_err(
            "[INTERP] Summary: fallbacks=%llu interpreter_entries=%llu interpreter_instructions=%llu "
            "interpreter_cycles=%llu\n",
            static_cast<unsigned long long>(ctx->total_misses),
            static_cast<unsigned long long>(ctx->interp_entries),
            static_cast<unsigned long long>(ctx->interp_instructions),
            static_cast<unsigned long long>(ctx->interp_cycles));
        unsigned shown = 0;
        for (const gb_hotsite_t &site : ctx->hotsites) {
            // The limit counts printed sites, not table slots. With a limit of 2 and entries in
            // slots 0, 3 and 5, slots 0 and 3 are printed as #1 and #2, in table order.
            if (shown >= g_summary.limit)
                break;
            if (!site.used || site.entries == 0)
                continue;
            ++shown;
            gb_print_err(
                "[INTERP] Hotspot #%u %03X:%04X entries=%llu instructions=%llu cycles=%llu last_frame=%llu\n",
                shown, site.bank, site.addr, static_cast<unsigned long long>(site.entries),
                static_cast<unsigned long long>(site.instructions),
                static_cast<unsigned long long>(site.cycles),
                static_cast<unsigned long long>(site.last_frame));
        }
        if (ctx->coverage_gap)
            gb_print_err("[INTERP] Coverage gap: opcode=%02X at %03X:%04X\n", ctx->coverage_gap_opcode,
                         ctx->coverage_gap_bank, ctx->coverage_gap_addr);
        if (ctx->interp_folded_iterations)
            gb_print_err("[INTERP] Folded polling iterations=%llu (counted within their entries above, not "
                         "as entries of their own)\n",
                         static_cast<unsigned long long>(ctx->interp_folded_iterations));
    } else {
        gb_print_err("[INTERP] No interpreter fallback recorded.\n");
    }
    g_summary.active = false;
    g_summary.ctx = nullptr;
}

// Looks for the log file before the real parse, so that the parser's own complaints also go into
// it. The last --log-file on the command line wins, and an empty path keeps the output where it
// was.
int main_with_log_file(int argc, char **argv) {
    const char *path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log-file") != 0)
            continue;
        if (i + 1 >= argc)
            break;
        path = argv[++i];
    }
    if (path && *path) {
        // Mode "w" empties an existing file. A failed freopen has already closed stdout, so the
        // message has to go to stderr.
        if (!std::freopen(path, "w", stdout)) {
            std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
            return 1;
        }
        // Both streams then share one open file and one write position, so they append after each
        // other; opening the path twice would let them overwrite each other's text.
        if (dup2(fileno(stdout), fileno(stderr)) < 0) {
            std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
            std::fflush(stdout);
            return 1;
        }
        // Each stream would otherwise hold text in its own buffer, which would put the lines out
        // of order in the shared file and lose the last ones if the process were killed.
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        gb_print_err("[LOG] Redirecting runtime output to %s\n", path);
    }
    return run_main(argc, argv);
}

int run_main(int argc, char **argv) {
    // Comes first so that the benchmark's start-up time includes option parsing and everything
    // else up to the first frame.
    host_mark_start();
    // From here on SIGTERM, SIGINT and SIGHUP end the run wherever start-up is: the launcher and the
    // host's first frame look at the request.
    install_quit_signals();
    const launch_options_t o = parse_launch_options(argc, argv);
    for (const std::string &arg : o.unknown)
        gb_print_err("Unknown option '%s' ignored\n", arg.c_str());
    // Checked before the side effects are applied, so a refused command line starts no recording
    // and loads no script.
    if (!o.error.empty()) {
        gb_print_err("%s\n", o.error.c_str());
        return 1;
    }
    apply_side_effect_options(o);
    frame_loop_config.frame_limit = o.limit_frames;
    frame_loop_config.slow_frame_ms = o.log_slow_frames;
    frame_loop_config.slow_vsync_ms = o.log_slow_vsync;
    frame_loop_config.log_frame_fallbacks = o.log_frame_fallbacks;
    if (o.benchmark)
        set_benchmark_mode(true);
    // Before the launcher and the game write their files there.
    ensure_state_dir();
    // A window nobody can see would wait for input that cannot come: without a display the run ends here,
    // unless the launcher is only to answer a netplay launch record, which it does without a window.
    const char *record = SDL_getenv("ZEPHRA_NETPLAY_LAUNCH");
    if (decide_window_mode() && !(record && *record && launcher_wanted())) {
        std::string why;
        if (!window_display_available(&why)) {
            gb_print_err("[SDL] %s; GBZEPHRA_HEADLESS=1 runs without a window\n", why.c_str());
            return 1;
        }
    }
    gb_set_game_hooks(game_runtime_hooks());
    decide_launch_mode();

    // The fallback is the game's first build, the monochrome release.
    const game_body_t *body = gb_select_body(game_bodies(nullptr)[0]);
    if (!body) {
        gb_print_err("[Velkora] no zephrailed body to boot\n");
        return 1;
    }
    gb_config_t config;
    if (!choose_model(*body->get_config(), o.model, &config))
        return 1;

    // The test modes are tried in this order, so --differential wins when several are given. Each
    // one creates and destroys its own pair of machines and returns before the normal run's
    // context exists.
    if (o.differential)
        return run_differential(o, config, body);
    if (o.cosim)
        return run_cosim(o, config, body);
    if (o.boot_gate)
        return run_boot_gate(o, config, body);
    if (o.oracle_selfcheck || o.cosim_oracle) {
        gb_print_err("This program was built without the reference oracle\n");
        return 1;
    }

    gb_context_t *ctx = gb_create(&config);
    if (!ctx) {
        gb_print_err("Failed to create context\n");
        return 1;
    }
    gb_set_save_name(ctx, body->name);
    gb_log_lcd_transitions = o.log_lcd_transitions;
    if (o.debug_audio)
        apu_set_debug_capture(true);
    apu_set_debug_capture_seconds(o.debug_audio_seconds);
    if (o.debug_audio_trace)
        apu_set_debug_trace(true);
    audio_stats_set_report(o.audio_stats);
    if (o.benchmark)
        set_benchmark_mode(true);
    // Also true when GBZEPHRA_BENCHMARK switched the window off, so the timing line at the end
    // does not depend on the --benchmark option.
    const bool benchmark_run = no_window && !headless;

    if (!host_init(5)) {
        gb_print_err("Failed to initialize platform\n");
        gb_destroy(ctx);
        return 1;
    }
    // Attaching installs the battery and clock callbacks, so it comes before body->boot, which
    // then starts a machine already wired to the host.
    host_attach_game(ctx);
    if (o.smooth >= 0)
        set_smooth_slow_frames(o.smooth != 0);
    // Installed before the boot so that the save and the summary also happen if the instruction
    // limit is reached early.
    gb_limit_exit_hook = limit_exit_hook;
    body->boot(ctx);
    if (!gb_load_boot_rom_file(ctx, o.boot_rom_set ? o.boot_rom.c_str() : nullptr)) {
        // The reason is shown in the host's window, so this has to precede host_shutdown. The
        // summary is registered further down, so this way out leaves it no pointer to the
        // destroyed context.
        show_startup_failure_reason(gb_boot_rom_error());
        host_shutdown();
        gb_destroy(ctx);
        return 1;
    }
    if (o.report_hotspots) {
        g_summary.ctx = ctx;
        g_summary.limit = o.hotspot_limit;
        g_summary.active = true;
        if (!g_summary.exit_handler) {
            std::atexit(summary_at_exit);
            g_summary.exit_handler = true;
        }
    }
    // Reads the ROM held by the context, so the game has to be booted by now.
    set_title_from_header(ctx);

    // Taken after start-up, so the frame rate covers the loop alone: 6000 frames in 4 s are
    // reported as 1500 fps, with the start-up time printed beside it.
    const uint64_t loop_start = SDL_GetPerformanceCounter();
    run_frame_loop(ctx);
    if (benchmark_run) {
        const double seconds = static_cast<double>(SDL_GetPerformanceCounter() - loop_start) /
                               static_cast<double>(SDL_GetPerformanceFrequency());
        gb_print_out(
            "[PERF] benchmark %s: %llu frames in %.3f s = %.1f fps; start-up to first frame %.3f ms\n",
            body->name, static_cast<unsigned long long>(frame_loop_count), seconds,
            seconds > 0 ? static_cast<double>(frame_loop_count) / seconds : 0.0, host_first_frame_ms());
    }

    // The host goes first, which stops its threads and detaches the context. The summary and the
    // register dump still read the machine, so they come before gb_destroy, and the registration
    // is cleared even if nothing was printed.
    host_shutdown();
    print_interpreter_summary();
    g_summary.active = false;
    g_summary.ctx = nullptr;
    gb_limit_exit_hook = nullptr;
    gb_dump_registers(ctx);
    gb_destroy(ctx); // writes battery RAM a last time
    // A run whose last battery write failed did not keep the player's progress: it says which file and
    // ends with status 1 rather than reporting success.
    const battery_write_report_t saved = battery_write_report();
    // Looked at only after gb_destroy, whose write is the last one and decides the exit status.
    if (saved.last_failed) {
        gb_print_err("[SAVE] The last battery save failed: '%s' (%s); progress since the last good save is "
                     "not on disk\n",
                     saved.path.c_str(), saved.reason.c_str());
        return 1;
    }
    return 0;
}
