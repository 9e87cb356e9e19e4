/*
 * Edits one key of a text file by lines: the whole file is read and split, one line is replaced or
 * inserted, and the joined result is written back. The section is found first, then the key within
 * its bounds, active lines before commented ones. Lines that are not touched keep their text, but
 * each line is written with a plain newline, so CRLF endings do not survive an edit.
 */
#include "ini_writer.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "binding_files.h"

namespace {

size_t skip_blanks(const std::string &s, size_t i = 0) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i;
}

bool is_header(const std::string &line) {
    const size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '[';
}

std::string header_name(const std::string &line) {
    // Call this only for a line that is_header accepted, since it steps past the bracket
    // unchecked. Blanks inside the brackets are kept, so "[ KeyMap ]" does not match KeyMap;
    // without a closing bracket the name runs to the end of the line.
    const size_t open = skip_blanks(line) + 1;
    const size_t close = line.find(']', open);
    return line.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

// The key's line: after leading blanks (and, for a commented line, "#" and blanks), the key without
// regard to case, then optional blanks and "=".
bool names_key(const std::string &line, const std::string &key, bool commented) {
    size_t i = skip_blanks(line);
    if (i < line.size() && line[i] == '#') {
        if (!commented)
            return false;
        i = skip_blanks(line, i + 1);
    } else if (commented) {
        return false;
    }
    if (line.size() - i < key.size() || strncasecmp(line.c_str() + i, key.c_str(), key.size()) != 0)
        return false;
    // Requiring "=" next keeps a key from matching a longer one: for the key Turbo, the line
    // "TurboToggle = F9" fails here.
    i = skip_blanks(line, i + key.size());
    return i < line.size() && line[i] == '=';
}

bool blank(const std::string &line) {
    return skip_blanks(line) == line.size();
}

// The file is replaced through a temporary copy; a failed or short write leaves it whole and is reported.
void replace_file(const char *path, const std::vector<std::string> &lines) {
    if (!write_text_file(path, join_file_lines(lines)))
        std::fprintf(stderr, "launcher: cannot write %s\n", path);
}

} // namespace

std::vector<std::string> split_file_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\nb" and "a\nb\n" both give two lines, and an empty text gives none.
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // No line of a text file can hold a NUL byte: one read is not written back.
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        lines.push_back(std::move(line));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::string join_file_lines(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

void ini_set_value(const char *path, const char *section, const char *key, const char *value) {
    if (!path || !section || !key)
        return;
    char key_line[768];
    std::snprintf(key_line, sizeof key_line, "%s = %s", key, value ? value : "");
    char header[96];
    std::snprintf(header, sizeof header, "[%s]", section);
    const std::string sect = section, k = key;

    std::string text;
    std::vector<std::string> lines;
    if (read_text_file(path, &text))
        lines = split_file_lines(text);
    if (lines.empty()) {
        lines = {header, key_line};
        replace_file(path, lines);
        return;
    }

    // This index stays at lines.size() when no header matches. The search stops at the first
    // match, so a second section of the same name is not edited.
    size_t open = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (is_header(lines[i])) {
            const std::string name = header_name(lines[i]);
            if (name.size() == sect.size() && strcasecmp(name.c_str(), sect.c_str()) == 0) {
                open = i;
                break;
            }
        }
    if (open == lines.size()) {
        // An empty line separates the new section from the text before it, unless the file already
        // ends with one.
        if (!lines.back().empty())
            lines.emplace_back();
        lines.emplace_back(header);
        lines.emplace_back(key_line);
        replace_file(path, lines);
        return;
    }
    size_t end = open + 1;
    while (end < lines.size() && !is_header(lines[end]))
        ++end;

    bool done = false;
    // The first pass looks for an active line and the second for a commented one, so "# Turbo =
    // Tab" is turned into a real setting only if the section has no active line for the key.
    for (int pass = 0; pass < 2 && !done; ++pass)
        for (size_t i = open + 1; i < end; ++i)
            if (names_key(lines[i], k, pass == 1)) {
                lines[i] = key_line;
                // Later active lines of the key in this section would override the new value on reading.
                for (size_t j = end; j-- > i + 1;)
                    if (names_key(lines[j], k, false)) {
                        // Going from the end down keeps the indexes still to be visited valid
                        // after an erase.
                        lines.erase(lines.begin() + static_cast<long>(j));
                        --end;
                    }
                done = true;
                break;
            }
    if (!done) {
        // A new key goes after the last non-blank line of the section, so blank lines before the
        // next header stay where they are; in an empty section it goes right below the header.
        size_t at = open + 1;
        for (size_t i = open + 1; i < end; ++i)
            if (!blank(lines[i]))
                at = i + 1;
        lines.insert(lines.begin() + static_cast<long>(at), key_line);
    }
    replace_file(path, lines);
}
