// The launcher's small file helpers: paths, one-line cfg files, whole-file reads and copies.
#pragma once

#include <cstddef>
#include <string>

// ---- Paths and text -------------------------------------------------------------------------------
// dir + "/" + name (name alone when it holds a separator or dir is empty); false when it does not fit.
int path_join_dir(const char *dir, const char *name, char *out, size_t size);
int str_equal_nocase(const char *a, const char *b);
// Compares the final path components without regard to ASCII case.
int file_name_equal_nocase(const char *a, const char *b);
void copy_text_bounded(char *buf, size_t size, const char *text);
// Writes value and a line feed to dir/name; a null or empty value removes the file.
void write_cfg_file(const char *dir, const char *name, const char *value);
// The whole file in a malloc'd buffer the caller frees (1 byte for an empty file).
int read_file_bytes(const char *path, unsigned char **data, size_t *size);
// The first line, without trailing CR and LF, into a 1,024-byte buffer; false when nothing remains.
int read_first_line(const char *path, char *buf);
// The final component without its extension, lower-cased, into a 128-byte buffer; its length.
int split_file_stem(const char *path, char *out);
// The first line of the named cfg file when it names a readable file, looked up in the working folder
// and then in the program's folder.
int read_cfg_path(const char *name, char *out);
// The folder of the running program, without a trailing '/'; false when it cannot be found.
int program_folder(char *out, size_t size);
// Makes program_folder give `folder` instead (null or empty: the running program's again). Tests run
// many processes of one test program at once, so each points the files kept beside the program at a
// folder of its own.
void set_program_folder(const char *folder);

// The path stored on the first line of a cfg file (empty when there is none).
std::string read_cfg_path(const char *cfg_path);
// Copies a whole file; 0 when it cannot be read, or written whole (a short write included).
int copy_file(const char *from, const char *to);
