// The GLSL shader presets found under the program's "assets/shaders" folder, the test whether a listed
// file is the stored choice, and the "Shader" row of the display page.
#pragma once

#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct ShaderPreset {
    std::string name;
    std::string path;
};

// Rebuilds the process-wide list from the shader folder and returns it, sorted by name.
const std::vector<ShaderPreset> &scan_shader_presets(void);
// The same scan over a given folder (the row uses the program's folder).
void scan_shader_presets_in(const std::string &folder, std::vector<ShaderPreset> *out);
// The display name of a preset file from its path relative to the shader folder.
std::string shader_preset_display_name(const std::string &relative_path);
// Whether a listed file and a stored text name the same file (relative to the working folder, or to the
// program's folder).
bool shader_path_equivalent(const std::string &entry_path, const char *stored);

void display_set_shader_preset(LauncherModel *m, const char *text);
void display_clear_shader_preset(LauncherModel *m);
void draw_shader_row(LauncherModel *m, const LauncherTheme &theme);
