// The post-process programs that draw the frame and the border into the window: "sharp" (the texel
// unchanged, nearest filter), "smooth" (the same with a linear filter) and "lcd" (a grid that darkens the
// edges of each source pixel, with a slight tint). All are built in, compiled lazily once, and chosen by
// index or name; every draw sets the texture filter from the active program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct shader_program_t {
    std::string name;
    const char *fragment_source;
    unsigned program; // GL program name; 0 until built and after a failed build
    int32_t a_pos, a_uv;
    int32_t u_tex, u_viewport, u_src_size, u_dst_size, u_time;
    bool nearest;
    bool build_attempted; // a program is never built twice
};

struct shader_set_t {
    std::vector<shader_program_t> programs;
    int32_t active; // -1 = none
    unsigned vertex_buffer;
    // The user's linear-filter preference: when set, a program that samples with NEAREST samples with
    // LINEAR instead, so the preference smooths the picture whichever program is active.
    bool prefer_linear;
};

// The host's one set, created at host initialisation and destroyed at host shutdown.
extern shader_set_t *host_shaders;

shader_set_t *shader_set_create(void);
void shader_set_destroy(shader_set_t *set);
int32_t shader_count(const shader_set_t *set);
const char *shader_name_at(const shader_set_t *set, int32_t index);
int32_t shader_active_index(const shader_set_t *set);
bool shader_activate(shader_set_t *set, int32_t index);
bool shader_select_by_name(shader_set_t *set, const char *name);
// Activates the named program; when that fails, "sharp".
void shader_select_preferred(shader_set_t *set, const char *name);
// Draws texture into (x, y, w, h), drawable pixels from the top-left corner, through the active program.
void shader_draw(shader_set_t *set, unsigned texture, int src_w, int src_h, int x, int y, int w, int h,
                 int viewport_w, int viewport_h);

bool shader_build(shader_program_t *program);
bool shader_compile_stage(unsigned shader, const char *program_name);
