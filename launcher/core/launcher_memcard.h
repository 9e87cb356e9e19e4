// Two small files the launcher writes for products of its family: a twelve-digit password (one text
// line, or a 22-byte record inside the game's save file) and a blank memory-card image.
#pragma once

#include <cstddef>
#include <cstdint>

// Where the password lives and the text shown for it.
struct LauncherPasswordFiles {
    const char *text_path = nullptr; // one text line
    const char *save_path = nullptr; // the save file holding the record (takes precedence)
    int32_t file_size = 0;           // the save file's size; 2,048 when 0 or negative
    int32_t offset = 0;              // the record's offset; 0 or negative means the start
    char text[128] = {};
};

constexpr size_t kPasswordRecordSize = 22;
constexpr size_t kMemcardSize = 131072;

void load_password_record(LauncherPasswordFiles *files);
void save_password_record(LauncherPasswordFiles *files, const char *text);
// The check byte over the twelve digits.
uint8_t password_check_byte(const uint8_t digits[12]);
// Writes a blank card; 0 on success, -1 on any failure.
int memcard_format(const char *path);
// The blank card image (kMemcardSize bytes).
void memcard_blank_image(uint8_t *out);
