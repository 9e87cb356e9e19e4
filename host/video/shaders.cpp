/*
 * Draws a texture into a rectangle of the window through one of a small set of OpenGL ES 2.0
 * programs. Creating the set only records the shader sources and makes one vertex buffer; a
 * program is compiled and linked when it is first activated or drawn, and the outcome, good or
 * bad, is kept. The active index moves only to a program that has built, so a failed choice leaves
 * the earlier one in use. Creating, building, drawing and destroying all make GL calls, so the
 * same GL context must be current for each of them.
 */
#include "shaders.h"

#include <GLES2/gl2.h>
#include <SDL.h>

#include <cstring>

#include "gb.h"

shader_set_t *host_shaders = nullptr;

namespace {

// Shared by every program: a_pos in drawable pixels with the origin top-left, turned into clip space.
const char *const kVertexSource = "#version 100\n"
                                  "attribute vec2 a_pos;\n"
                                  "attribute vec2 a_uv;\n"
                                  "uniform vec2 u_viewport;\n"
                                  "varying vec2 v_uv;\n"
                                  "void main() {\n"
                                  "    vec2 clip = (a_pos / u_viewport) * 2.0 - 1.0;\n"
                                  "    clip.y = -clip.y;\n"
                                  "    v_uv = a_uv;\n"
                                  "    gl_Position = vec4(clip, 0.0, 1.0);\n"
                                  "}\n";

// Medium precision is the floor; where the fragment stage has high precision it is used, since a 16-bit
// float cannot place a texel of a wide picture, nor the grid of "lcd" on the right half of a 160-pixel one.
#define FRAGMENT_PRECISION                                                                                   \
    "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"                                                                    \
    "precision highp float;\n"                                                                               \
    "#else\n"                                                                                                \
    "precision mediump float;\n"                                                                             \
    "#endif\n"

const char *const kPlainFragment = "#version 100\n" FRAGMENT_PRECISION "uniform sampler2D u_tex;\n"
                                   "varying vec2 v_uv;\n"
                                   "void main() {\n"
                                   "    gl_FragColor = texture2D(u_tex, v_uv);\n"
                                   "}\n";

// Up to 22 % darker within about one screen pixel of each source-pixel edge, then a slight
// green-yellow tint.
const char *const kLcdFragment = "#version 100\n" FRAGMENT_PRECISION "uniform sampler2D u_tex;\n"
                                 "uniform vec2 u_src_size;\n"
                                 "uniform vec2 u_dst_size;\n"
                                 "varying vec2 v_uv;\n"
                                 "void main() {\n"
                                 "    vec3 c = texture2D(u_tex, v_uv).rgb;\n"
                                 "    vec2 cell = fract(v_uv * u_src_size);\n"
                                 "    vec2 scale = u_dst_size / u_src_size;\n"
                                 "    vec2 edge = min(cell, 1.0 - cell) * scale;\n"
                                 "    float line = smoothstep(0.0, 1.0, min(edge.x, edge.y));\n"
                                 "    c = c * mix(0.78, 1.0, line);\n"
                                 "    c = mix(c, c * vec3(0.96, 1.00, 0.92), 0.18);\n"
                                 "    gl_FragColor = vec4(c, 1.0);\n"
                                 "}\n";

// Fills shader_program_t by position, so the values must follow the field order: GL program 0,
// then seven locations at -1, then nearest and build_attempted. Nothing is compiled here.
shader_program_t make_program(const char *name, const char *fragment, bool nearest) {
    return {name, fragment, 0, -1, -1, -1, -1, -1, -1, -1, nearest, false};
}

// Creates, compiles and checks one stage; 0 (and the message) on failure.
GLuint compile_stage(GLenum kind, const char *source, const char *program_name) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    // The failed stage is deleted here, so a caller that gets 0 has nothing to release.
    if (!shader_compile_stage(shader, program_name)) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

// Reads the result of a compile that has already been issued; it neither compiles nor deletes the
// shader, which stays with the caller.
bool shader_compile_stage(unsigned shader, const char *program_name) {
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return true;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // GL counts the closing NUL in the log length: a 40-character message reports 41. The buffer
    // takes all 41 and the resize below cuts it at the first NUL. A length of 0 leaves an empty
    // string and skips the query.
    std::string log(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    gb_print_err("[shader] compile failed (%s): %s\n", program_name, log.c_str());
    return false;
}

bool shader_build(shader_program_t *p) {
    if (p->build_attempted)
        return p->program != 0;
    // Set before any work, so a failure counts as an attempt too. Without it, shader_draw would
    // recompile a broken program and print its error on every frame.
    p->build_attempted = true;
    const GLuint vs = compile_stage(GL_VERTEX_SHADER, kVertexSource, p->name.c_str());
    if (!vs) {
        p->program = 0;
        return false;
    }
    const GLuint fs = compile_stage(GL_FRAGMENT_SHADER, p->fragment_source, p->name.c_str());
    if (!fs) {
        // The vertex stage has already been made for this program alone, so it has to be released
        // when its partner fails.
        glDeleteShader(vs);
        p->program = 0;
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it once the program goes. From here on,
    // deleting the program releases all three objects, on the link failure path as well.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        if (length > 0)
            glGetProgramInfoLog(program, length, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        gb_print_err("[shader] link failed (%s): %s\n", p->name.c_str(), log.c_str());
        glDeleteProgram(program);
        p->program = 0;
        return false;
    }
    p->program = program;
    // GL returns -1 for a name the linked program does not use. The plain fragment source has no
    // u_src_size or u_dst_size, for example, so those stay -1 and shader_draw skips them.
    p->a_pos = glGetAttribLocation(program, "a_pos");
    p->a_uv = glGetAttribLocation(program, "a_uv");
    p->u_tex = glGetUniformLocation(program, "u_tex");
    p->u_viewport = glGetUniformLocation(program, "u_viewport");
    p->u_src_size = glGetUniformLocation(program, "u_src_size");
    p->u_dst_size = glGetUniformLocation(program, "u_dst_size");
    p->u_time = glGetUniformLocation(program, "u_time");
    return true;
}

shader_set_t *shader_set_create(void) {
    auto *set = new shader_set_t{};
    // The push order sets the public indexes: 0 "sharp", 1 "smooth", 2 "lcd". The first two share
    // one source and differ only in the nearest flag.
    set->programs.push_back(make_program("sharp", kPlainFragment, true));
    set->programs.push_back(make_program("smooth", kPlainFragment, false));
    set->programs.push_back(make_program("lcd", kLcdFragment, false));
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    set->vertex_buffer = buffer;
    // Index 0 is active before it has been built; the first shader_draw builds it if no activation
    // has.
    set->active = 0;
    set->prefer_linear = false;
    return set;
}

// Accepts null. The context that owns the programs and the buffer must still be current, and
// host_shaders is not cleared here.
void shader_set_destroy(shader_set_t *set) {
    if (!set)
        return;
    for (shader_program_t &p : set->programs) {
        if (p.program)
            glDeleteProgram(p.program);
    }
    if (set->vertex_buffer) {
        const GLuint buffer = set->vertex_buffer;
        glDeleteBuffers(1, &buffer);
    }
    delete set;
}

int32_t shader_count(const shader_set_t *set) {
    return set ? static_cast<int32_t>(set->programs.size()) : 0;
}

// The returned text belongs to the set and is valid only while the set and its program list stay
// unchanged. A null set or an index out of range gives an empty string, not null.
const char *shader_name_at(const shader_set_t *set, int32_t index) {
    if (!set || index < 0 || index >= shader_count(set))
        return "";
    return set->programs[static_cast<size_t>(index)].name.c_str();
}

int32_t shader_active_index(const shader_set_t *set) {
    return set ? set->active : -1;
}

bool shader_activate(shader_set_t *set, int32_t index) {
    if (!set || index < 0 || index >= shader_count(set))
        return false;
    // Building comes before the switch, so a program that fails to build never replaces the active
    // one.
    if (!shader_build(&set->programs[static_cast<size_t>(index)]))
        return false;
    set->active = index;
    return true;
}

// The match is exact, including case. False means either that no program has the name or that the
// one found did not build.
bool shader_select_by_name(shader_set_t *set, const char *name) {
    if (!set || !name)
        return false;
    for (int32_t i = 0; i < shader_count(set); ++i) {
        if (set->programs[static_cast<size_t>(i)].name == name)
            return shader_activate(set, i);
    }
    return false;
}

// A null or unknown name also falls back to "sharp". If that fails too, the active index stays as
// it was.
void shader_select_preferred(shader_set_t *set, const char *name) {
    if (!shader_select_by_name(set, name))
        shader_select_by_name(set, "sharp");
}

void shader_draw(shader_set_t *set, unsigned texture, int src_w, int src_h, int x, int y, int w, int h,
                 int viewport_w, int viewport_h) {
    if (!set || set->active < 0 || set->active >= shader_count(set))
        return;
    shader_program_t &p = set->programs[static_cast<size_t>(set->active)];
    if (!shader_build(&p))
        return;
    glUseProgram(p.program);
    // With x = 80 and w = 160 the edges are 80 and 240; in a viewport 320 wide the vertex shader
    // maps them to -0.5 and 0.5.
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + w), y1 = static_cast<float>(y + h);
    const float vertices[24] = {
        x0, y0, 0.f, 0.f, x1, y0, 1.f, 0.f, x0, y1, 0.f, 1.f, // top-left, top-right, bottom-left
        x1, y0, 1.f, 0.f, x1, y1, 1.f, 1.f, x0, y1, 0.f, 1.f, // top-right, bottom-right, bottom-left
    };
    // Six vertices of four floats, 16 bytes each: the stride and offsets below and the count given
    // to glDrawArrays depend on this layout.
    static_assert(sizeof vertices == 96);
    glBindBuffer(GL_ARRAY_BUFFER, set->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STREAM_DRAW);
    // A location of -1 cast to GLuint would become a huge, invalid attribute index, hence the
    // check.
    if (p.a_pos >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(p.a_pos));
        // With a buffer bound, the last argument is a byte offset into it: 0 for the position and
        // 8 for the texture coordinate.
        glVertexAttribPointer(static_cast<GLuint>(p.a_pos), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    }
    if (p.a_uv >= 0) {
        glEnableVertexAttribArray(static_cast<GLuint>(p.a_uv));
        glVertexAttribPointer(static_cast<GLuint>(p.a_uv), 2, GL_FLOAT, GL_FALSE, 16,
                              reinterpret_cast<const void *>(static_cast<uintptr_t>(8)));
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Set on every draw: the filter follows the active program (and the linear preference), not the
    // texture's creation.
    const GLint filter = p.nearest && !set->prefer_linear ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // OpenGL ES 2.0 requires clamping for textures whose sides are not powers of two, such as 160
    // x 144. It also keeps the linear filter from blending in the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (p.u_tex >= 0)
        glUniform1i(p.u_tex, 0);
    // This must match the size set with glViewport, which this function does not call; otherwise
    // the picture is misplaced or scaled.
    if (p.u_viewport >= 0)
        glUniform2f(p.u_viewport, static_cast<float>(viewport_w), static_cast<float>(viewport_h));
    if (p.u_src_size >= 0)
        glUniform2f(p.u_src_size, static_cast<float>(src_w), static_cast<float>(src_h));
    // The size of the drawn rectangle, not of the viewport. For "lcd", 160 source pixels drawn 640
    // wide give a scale of 4: the first screen pixel of a cell has its centre 0.5 from the edge
    // and is multiplied by 0.89, the second is 1.5 away and keeps its brightness.
    if (p.u_dst_size >= 0)
        glUniform2f(p.u_dst_size, static_cast<float>(w), static_cast<float>(h));
    if (p.u_time >= 0)
        glUniform1f(p.u_time, static_cast<float>(SDL_GetTicks()) * 0.001f);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    // The arrays and the buffer are released so that later GL code does not inherit them; the
    // program and the texture stay bound.
    if (p.a_pos >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(p.a_pos));
    if (p.a_uv >= 0)
        glDisableVertexAttribArray(static_cast<GLuint>(p.a_uv));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}
