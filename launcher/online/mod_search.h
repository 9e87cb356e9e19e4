// The authors line of a mod package or feature and the two search predicates of the mods page.
#pragma once

#include <string>
#include <vector>

struct LauncherTheme;
struct ZephraLauncherCModAuthorLink;
struct ZephraLauncherCModFeature;
struct ZephraLauncherCModPackage;

// One piece of an authors line: plain text, or a link (url not empty) labelled with the text.
struct ModAuthorPiece {
    std::string text;
    std::string url;
};

// The authors text cut into plain pieces and links: each link's name found in the text (at the lowest
// position first, the earlier link on a tie) becomes a link; links without a name or an address take no
// part.
std::vector<ModAuthorPiece> mod_author_pieces(const char *authors, const ZephraLauncherCModAuthorLink *links,
                                              int link_count);
// "by: " and the pieces on one line; nothing for an empty authors text.
void draw_mod_authors(const char *authors, const ZephraLauncherCModAuthorLink *links, int link_count,
                      const LauncherTheme &theme);
// Whether the search text occurs in the feature's texts, ignoring ASCII case; an empty search matches.
bool mod_feature_matches_filter(const char *search, const ZephraLauncherCModFeature *feature);
// The same over a package's name, id, authors and description.
bool mod_package_matches_search(const char *search, const ZephraLauncherCModPackage *package);
// A link drawn as underlined accent text that opens its address in the system browser when clicked.
// Addresses come from mod records, so only a web address (http or https) is ever opened.
void draw_mod_link(const char *label, const char *url);
bool mod_link_openable(const char *url);
