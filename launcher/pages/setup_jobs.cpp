// The setup jobs' starters and the tests that tell the wizard and the SYSTEM page whether a setup step can
// run now. The jobs themselves (the record, its mutex, the worker and the poll) are the launcher core's;
// the starters only check their guards and hand the core a kind, an input and the texts to show.
#include <cstdio>
#include <cstring>

#include "content_pages.h"
#include "launcher_jobs.h"
#include "launcher_model.h"
#include "launcher_profiles.h"
#include "page_services.h"
#include "setup_pages.h"

namespace {

// Null and empty count alike. One of the two pointers is returned, not a copy.
const char *or_text(const char *text, const char *fallback) {
    return text && text[0] ? text : fallback;
}

// Without a host record this returns a zeroed static one, so callers can read its texts without a
// null test and or_text then supplies the defaults.
const LauncherSetupHost &host_of(const LauncherModel *m) {
    static const LauncherSetupHost kNone{};
    const LauncherSetupHost *h = launcher_setup_host(m);
    return h ? *h : kNone;
}

// Either of the two callback forms is enough.
bool disc_prepare_offered(const LauncherModel *m) {
    return m->disc_prepare || m->disc_prepare_progress;
}

// A size text of "--" counts as missing content even when a path is set.
bool content_missing(const LauncherModel *m) {
    return !m->content_path[0] || std::strcmp(m->content_size_text, "--") == 0;
}

// Applies to sets of several discs: two present out of three is incomplete, while a single disc
// never is.
bool disc_set_incomplete(const LauncherModel *m) {
    return disc_count(m) > 1 && discs_present_count(m) < disc_count(m);
}

// The callers below treat the values 0 and 3 as a refused disc.
int disc_verdict(const LauncherModel *m) {
    return launcher_disc_info(m).disc_verdict;
}

// Starts a job of a kind on an input with a title; a start that the core refused leaves the texts as
// the core left them (its own error when the thread could not start).
void start(LauncherModel *m, int kind, const char *input, const char *extra, int option, const char *title,
           const char *status) {
    if (setup_job_start(m, kind, input, extra, option, status))
        launcher_copy_text(m->job_detail, sizeof m->job_detail, title);
}

// The starters that run on the selected content: the guards, then the content test.
void start_on_content(LauncherModel *m, int kind, LauncherJobCallback callback, const char *missing,
                      const char *title, const char *status) {
    // The callback serves only as a sign that the host supports the job; it is neither called nor
    // passed on here.
    if (!m || m->job_busy || !callback)
        return;
    // The dialog closes before the content test, so a start that ends with the missing-content
    // error closes it as well.
    if (kind == kJobFmvOptimize)
        m->fmv_optimize_open = 0;
    if (kind == kJobFmvTiming)
        m->fmv_timing_open = 0;
    if (!m->content_path[0]) {
        launcher_copy_text(m->job_error, sizeof m->job_error, missing);
        return;
    }
    start(m, kind, m->content_path, "", 0, title, status);
}

} // namespace

// Opens the dialog only when no job runs and the host has the callback, the same conditions its
// starter checks again.
void open_fmv_optimize_modal(LauncherModel *m) {
    if (m && !m->job_busy && m->fmv_optimize)
        m->fmv_optimize_open = 1;
}

void open_fmv_timing_modal(LauncherModel *m) {
    if (m && !m->job_busy && m->fmv_timing)
        m->fmv_timing_open = 1;
}

int launcher_netplay_on(const LauncherModel *m) {
    return m && m->netplay_enabled ? 1 : 0;
}

// The callback is read before start_on_content can test the model, so the null check has to be
// here too. The empty title clears the detail line once the job has started.
void setup_job_start_rebuild(LauncherModel *m) {
    start_on_content(m, kJobRebuild, m ? m->rebuild : nullptr, "Select a ROM before rebuilding.", "",
                     or_text(host_of(m).rebuild_working_text, "Building game\xe2\x80\xa6"));
}

void setup_job_start_fmv_optimize(LauncherModel *m) {
    start_on_content(
        m, kJobFmvOptimize, m ? m->fmv_optimize : nullptr, "Select a disc image before optimizing FMV.",
        "Optimize FMV Playback",
        or_text(host_of(m).fmv_optimize_working_text,
                "Optimizing FMV (instrument \xe2\x86\x92 train \xe2\x86\x92 rebuild)\xe2\x80\xa6"));
}

void setup_job_start_fmv_timing(LauncherModel *m) {
    start_on_content(
        m, kJobFmvTiming, m ? m->fmv_timing : nullptr, "Select a disc image before applying FMV timing.",
        "Apply FMV Timing Opt",
        or_text(host_of(m).fmv_timing_working_text, "Regenerating sources and rebuilding\xe2\x80\xa6"));
}

// Works on the BIOS path instead of the selected content, so it has its own guards. A failed guard
// returns silently, without an error text.
void setup_job_start_bios_prepare(LauncherModel *m) {
    if (!m || m->job_busy || !m->bios_prepare || !m->settings.bios_path[0])
        return;
    start(m, kJobBiosPrepare, m->settings.bios_path, "", 0, bios_prepare_title(m),
          or_text(host_of(m).bios_prepare_working_text, "Compiling your BIOS for this build\xe2\x80\xa6"));
}

// An update is pending until the user keeps the current toolchain; a missing setup state counts as
// not kept.
int toolchain_update_pending(const LauncherModel *m) {
    LauncherSetupState *s = launcher_setup_state(m);
    return m && m->setup_complete && m->wizard_has_defaults && !(s && s->toolchain_kept) ? 1 : 0;
}

void setup_job_start_toolchain(LauncherModel *m) {
    if (!m || m->job_busy)
        return;
    // Without a wizard there is nothing to install, so the step is marked done and the wizard
    // moves on.
    if (!m->setup_wizard_offered) {
        m->setup_complete = 1;
        m->wizard_step = 1;
        return;
    }
    LauncherSetupState *s = launcher_setup_state(m);
    const bool update = m->wizard_has_defaults && !(s && s->toolchain_kept);
    // The host's check runs only if setup is not already marked complete. A pending update skips
    // this shortcut, or the existing toolchain would end the update before it began.
    if (!update && (m->setup_complete || (m->setup_complete_check && m->setup_complete_check()))) {
        m->setup_complete = 1;
        m->wizard_step = 1;
        launcher_copy_text(m->job_status, sizeof m->job_status, "Using existing portable toolchain.");
        m->job_error[0] = '\0';
        return;
    }
    if (!m->toolchain_install) {
        launcher_copy_text(m->job_error, sizeof m->job_error,
                           "Toolchain install is not available in this build.");
        return;
    }
    // A running job and a finished setup without an update were handled above, so failing here
    // means that neither download nor a zip path was chosen.
    if (!toolchain_ready(m)) {
        launcher_copy_text(m->job_error, sizeof m->job_error,
                           "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    const bool download = m->wizard_flag != 0;
    // A first download gives 1, an update by download 2, and a zip 0, even when it serves as an
    // update.
    const int mode = download ? (update ? 2 : 1) : 0;
    const char *status = update && download ? "Downloading toolchain update\xe2\x80\xa6"
                         : download         ? "Downloading portable cmake/clang\xe2\x80\xa6"
                                            : "Installing toolchain from zip\xe2\x80\xa6";
    // The zip path is passed only for a zip install; a download ignores one that was entered
    // earlier.
    start(m, kJobToolchain, "", download ? "" : m->wizard_path, mode,
          update ? "Updating build tools\xe2\x80\xa6" : "Installing build tools\xe2\x80\xa6", status);
}

// A host that requires prepared sources does not get this route, even if it offers disc
// preparation.
int setup_can_generate(const LauncherModel *m) {
    return m && m->setup_flows && !m->sources_required && disc_prepare_offered(m) ? 1 : 0;
}

// A BIOS must be required, selected and marked as not yet prepared; otherwise the step does not
// apply.
int bios_prepare_needed(const LauncherModel *m) {
    return m && m->setup_flows && m->needs_bios && m->settings.bios_path[0] && m->bios_needs_prepare ? 1 : 0;
}

int bios_prepare_supported(const LauncherModel *m) {
    return m && m->setup_flows && m->bios_prepare ? 1 : 0;
}

const char *bios_prepare_title(const LauncherModel *m) {
    return or_text(host_of(m).bios_prepare_title_text, "Prepare this BIOS");
}

const char *bios_prepare_button_label(const LauncherModel *m) {
    return or_text(m ? m->bios_prepare_button_text : nullptr, "Prepare BIOS");
}

const char *bios_prepare_note(const LauncherModel *m) {
    return or_text(
        m ? m->bios_prepare_note_text : nullptr,
        "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image "
        "on this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

// Returns the first reason that holds, in the order tested. Null means either that nothing blocks
// the step or that it is not needed, which is why bios_prepare_ready asks both questions.
const char *bios_prepare_blocker(const LauncherModel *m) {
    if (!bios_prepare_needed(m))
        return nullptr;
    if (m->job_busy)
        return "Wait for the current job to finish";
    // With a BIOS callback of its own the host needs no disc, so the tests below apply only when
    // preparation goes through the disc route.
    if (m->bios_prepare)
        return nullptr;
    if (!disc_prepare_offered(m))
        return "Generate is unavailable (project/SDK not found)";
    if (content_missing(m))
        return "Select a disc image first";
    if (disc_set_incomplete(m))
        return "Locate every disc of the set first";
    // The verdict is consulted for disc media only, so other content is not refused by it.
    if (content_disc_media(m) && (disc_verdict(m) == 0 || disc_verdict(m) == 3))
        return "Disc image not accepted";
    return nullptr;
}

int bios_prepare_ready(const LauncherModel *m) {
    return bios_prepare_needed(m) && !bios_prepare_blocker(m) ? 1 : 0;
}

// Judges the selection, not whether the host has a rebuild callback; setup_commit_selection relies
// on the same test.
int rebuild_available(const LauncherModel *m) {
    if (!m || m->job_busy || !m->content_path[0])
        return 0;
    if (m->needs_bios && !m->bios_ok)
        return 0;
    if (disc_set_incomplete(m))
        return 0;
    if (m->sources_required && !m->sources_prepared)
        return 0;
    if (content_disc_media(m)) {
        if (disc_verdict(m) == 0 || disc_verdict(m) == 3)
            return 0;
        // Netplay adds a demand on the disc layout that a disc otherwise does not have to meet.
        if (launcher_netplay_on(m) && !launcher_disc_info(m).disc_layout_ok)
            return 0;
    }
    return 1;
}

int toolchain_ready(const LauncherModel *m) {
    // Tested before the running job, so without a wizard the answer is yes even while a job runs.
    if (!m || !m->setup_wizard_offered)
        return 1;
    if (m->job_busy)
        return 0;
    LauncherSetupState *s = launcher_setup_state(m);
    const bool no_update = !m->wizard_has_defaults || (s && s->toolchain_kept);
    // Ready means finished with no update waiting, or a source at hand: the download choice or a
    // zip path.
    return (m->setup_complete && no_update) || m->wizard_flag || m->wizard_path[0] ? 1 : 0;
}

void setup_commit_selection(LauncherModel *m) {
    if (!rebuild_available(m))
        return;
    // The selection is written before the wizard closes, and a selection that fails the test above
    // leaves both untouched.
    write_content_cfg(m);
    m->wizard_open = 0;
    m->job_status[0] = m->job_error[0] = '\0';
}

void toolchain_keep_current(LauncherModel *m) {
    LauncherSetupState *s = launcher_setup_state(m);
    if (!m || !m->setup_wizard_offered || !m->setup_complete || !m->wizard_has_defaults || !s)
        return;
    // This flag makes toolchain_update_pending return 0 and lets setup_job_start_toolchain accept
    // the existing install.
    s->toolchain_kept = 1;
    m->wizard_step = 1;
    launcher_copy_text(m->job_status, sizeof m->job_status,
                       "Keeping current toolchain \xe2\x80\x94 continue with BIOS and disc.");
    m->job_error[0] = '\0';
}

void setup_wizard_back(LauncherModel *m) {
    if (!m)
        return;
    m->wizard_step = 0;
    // Going back withdraws the choice to keep the toolchain, so a waiting update is offered again.
    if (LauncherSetupState *s = launcher_setup_state(m))
        s->toolchain_kept = 0;
    m->job_error[0] = m->job_status[0] = '\0';
}
