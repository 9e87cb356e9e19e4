/*
 * Reads and rewrites a small text file of player 1's launcher choices. Loading applies the
 * deadzone and the assist switch as their lines are met, but gathers the input source, GUID and
 * name and hands them to launcher_assign_player_device after the last line, so those keys may come
 * in any order. Saving builds the text from the current settings and the switch, which is held
 * here and not in the model. Load before the first save, or the stored choices are replaced by the
 * current ones.
 */
#include "launcher_choices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "binding_files.h"
#include "launcher_model.h"

namespace {

// Text must be a number to its end: "12x" and "" return false and leave *out alone. The clamp
// comes before the narrowing to int, so "5000000" gives 1000000.
bool parse_int(const std::string &text, int *out) {
    if (text.empty())
        return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (!end || *end)
        return false;
    *out = static_cast<int>(std::clamp(v, -100000L, 1000000L));
    return true;
}

int g_assist_tools = 0;

} // namespace

int launcher_assist_tools_enabled(void) {
    return g_assist_tools;
}

void launcher_set_assist_tools_enabled(int on) {
    g_assist_tools = on ? 1 : 0;
}

// Keeps the slash: "a/b.cfg" gives "a/launcher_choices.ini". Without a slash the bare file name is
// returned, relative to the working directory.
std::string launcher_choices_path(const LauncherModel *m) {
    const char *config = m && m->game && m->game->config_path ? m->game->config_path : "";
    const char *slash = std::strrchr(config, '/');
    return std::string(config, slash ? static_cast<size_t>(slash - config + 1) : 0) + "launcher_choices.ini";
}

void load_launcher_choices(LauncherModel *m) {
    if (!m)
        return;
    std::ifstream in(launcher_choices_path(m), std::ios::binary);
    if (!in)
        return;
    ZephraLauncherCSettings &s = m->settings;
    // Stays -1 until a valid input_source is read, and then no device is assigned.
    int source = -1;
    std::string guid, name, line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The first '=' splits the line, so a pad name may contain more of them.
        const size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        int v = 0;
        if (key == "input_source" && parse_int(value, &v))
            source = std::clamp(v, 0, 2);
        else if (key == "pad_guid")
            guid = value;
        else if (key == "pad_name")
            name = value;
        else if (key == "deadzone" && parse_int(value, &v))
            s.deadzone[0] = std::clamp(v, 0, 100);
        else if (key == "assist_tools" && parse_int(value, &v) && (v == 0 || v == 1))
            g_assist_tools = v;
    }
    // A gamepad without its GUID cannot be found again; keep what the host gave.
    if (source == 0 || source == 1)
        launcher_assign_player_device(m, 0, source, 0, nullptr, nullptr);
    else if (source == 2 && !guid.empty())
        launcher_assign_player_device(m, 0, 2, 0, name.empty() ? nullptr : name.c_str(), guid.c_str());
}

int save_launcher_choices(const LauncherModel *m) {
    // Without a configuration path there is no folder to write beside, so nothing is written.
    if (!m || !m->game || !m->game->config_path || !m->game->config_path[0])
        return 0;
    const ZephraLauncherCSettings &s = m->settings;
    std::string text = "input_source=" + std::to_string(s.input_source[0]) + "\n";
    if (s.input_source[0] == 2) {
        // Device names come from the system and from the user: no line break may end a line early.
        text += "pad_guid=" + binding_one_line(s.pad_guid[0]) + "\n";
        text += "pad_name=" + binding_one_line(m->device_names[0]) + "\n";
    }
    text += "deadzone=" + std::to_string(s.deadzone[0]) + "\n";
    if (m->assist_is_tools)
        text += "assist_tools=" + std::to_string(g_assist_tools) + "\n";
    return write_text_file(launcher_choices_path(m).c_str(), text) ? 1 : 0;
}
