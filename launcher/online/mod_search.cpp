/*
 * Searches mod records by typed text and shows an authors line as plain runs and clickable links.
 * Both predicates glue a record's texts into one string with joined and let haystack_has compare
 * it in lower case. On the drawing side, mod_author_pieces cuts the line, draw_mod_authors lays
 * the pieces side by side, and draw_mod_link opens an address only once mod_link_openable accepts
 * it. No results are kept between calls.
 */
#include "mod_search.h"

#include <SDL.h>
#include <imgui.h>

#include <cstring>
#include <initializer_list>

#include "launcher_text.h"
#include "launcher_theme.h"
#include "launcher_widgets.h"
#include "zephra_launcher_mods.h"

namespace {

// Only A to Z change, whatever the locale, so the bytes of UTF-8 letters pass through intact; null
// gives an empty string.
std::string lower_ascii(const char *s) {
    std::string out = s ? s : "";
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool haystack_has(const char *search, const std::string &haystack) {
    if (!search || !search[0])
        return true;
    return lower_ascii(haystack.c_str()).find(lower_ascii(search)) != std::string::npos;
}

// The fields joined with one blank between each (empty fields keep their blank).
std::string joined(std::initializer_list<const char *> fields) {
    std::string out;
    bool first = true;
    for (const char *f : fields) {
        if (!first)
            out += ' ';
        out += f;
        first = false;
    }
    return out;
}

} // namespace

std::vector<ModAuthorPiece> mod_author_pieces(const char *authors, const ZephraLauncherCModAuthorLink *links,
                                              int link_count) {
    std::vector<ModAuthorPiece> pieces;
    if (!authors || !authors[0])
        return pieces;
    const std::string text = authors;
    size_t pos = 0;
    // Each round links the nearest name at or after pos. "Ann & Bob" with a link for Bob finds it
    // at 6, giving plain "Ann & " and link "Bob", and pos becomes 9. Names are never empty here,
    // so pos grows each round and the loop ends.
    while (link_count > 0 && links && pos < text.size()) {
        size_t best = std::string::npos;
        int best_link = -1;
        // Only the first 8 links are looked at, even when link_count is larger.
        for (int i = 0; i < link_count && i < 8; ++i) {
            const ZephraLauncherCModAuthorLink &l = links[i];
            if (!l.name[0] || !l.address[0])
                continue;
            const size_t at = text.find(l.name, pos);
            if (at != std::string::npos && at < best) {
                best = at;
                best_link = i;
            }
        }
        if (best_link < 0)
            break;
        if (best > pos)
            pieces.push_back({text.substr(pos, best - pos), ""});
        const ZephraLauncherCModAuthorLink &l = links[best_link];
        pieces.push_back({l.name, l.address});
        pos = best + std::strlen(l.name);
    }
    if (pos < text.size())
        pieces.push_back({text.substr(pos), ""});
    return pieces;
}

bool mod_link_openable(const char *url) {
    if (!url)
        return false;
    for (const char *scheme : {"http://", "https://"}) {
        const size_t n = std::strlen(scheme);
        if (std::strlen(url) > n && SDL_strncasecmp(url, scheme, n) == 0)
            return true;
    }
    return false;
}

void draw_mod_link(const char *label, const char *url) {
    const float *accent = g_launcher_theme ? g_launcher_theme->accent : nullptr;
    const ImVec4 colour = accent ? theme_vec(accent) : ImGui::GetStyleColorVec4(ImGuiCol_ButtonHovered);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(label);
    ImGui::PopStyleColor();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    // The line goes straight to the draw list and is no item, so the hover and click tests below
    // still refer to the text.
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::ColorConvertFloat4ToU32(colour));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (ImGui::IsItemClicked() && mod_link_openable(url))
        SDL_OpenURL(url);
}

void draw_mod_authors(const char *authors, const ZephraLauncherCModAuthorLink *links, int link_count,
                      const LauncherTheme &theme) {
    if (!authors || !authors[0])
        return;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(theme.text_muted));
    ImGui::TextUnformatted("by: ");
    ImGui::PopStyleColor();
    for (const ModAuthorPiece &p : mod_author_pieces(authors, links, link_count)) {
        // Zero spacing, because the pieces already carry the blanks of the original text.
        ImGui::SameLine(0, 0);
        if (p.url.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_vec(theme.text_muted));
            ImGui::TextUnformatted(p.text.c_str());
            ImGui::PopStyleColor();
        } else {
            draw_mod_link(p.text.c_str(), p.url.c_str());
        }
    }
}

bool mod_feature_matches_filter(const char *search, const ZephraLauncherCModFeature *f) {
    if (!search || !search[0])
        return true;
    if (!f)
        return false;
    // The maturity tag is added as translated, so the user finds it by typing the word in the
    // launcher's language.
    std::string h = joined(
        {f->name, f->id, f->group, f->authors, f->description, f->package_name, f->package_id, f->status});
    if (f->maturity == 1)
        h += std::string(" ") + ui_tr("EXPERIMENTAL");
    else if (f->maturity == 2)
        h += std::string(" ") + ui_tr("DEVELOPER");
    return haystack_has(search, h);
}

bool mod_package_matches_search(const char *search, const ZephraLauncherCModPackage *p) {
    if (!search || !search[0])
        return true;
    if (!p)
        return false;
    return haystack_has(search, joined({p->name, p->id, p->authors, p->description}));
}
