// The text lookup and the boot-timing line format.
#include <gtest/gtest.h>

#include <string>

#include "launcher_text.h"

// EXPECT_EQ on two char pointers compares addresses, so a text without a translation must come
// back as the caller's own pointer, not as a copy. A null text gives an empty string.
TEST(LauncherText, EnglishReturnsTheCallersText) {
    const char *mine = "Not in the table";
    EXPECT_EQ(ui_tr(mine), mine);
    EXPECT_STREQ(ui_tr("Settings"), "Settings");
    EXPECT_STREQ(ui_tr(nullptr), "");
    EXPECT_STREQ(ui_language(), "en");
}

// Each row pairs a language with a text. "it-IT" counts as Italian but "IT" does not, and a text
// must match in case and spacing: "Browse For " with its trailing space comes back unchanged.
TEST(LauncherText, ItalianTakesTheFirstMatchingRowExactly) {
    const struct {
        const char *language, *text, *expected;
    } cases[] = {
        {"it", "Settings", "Impostazioni"},    {"it-IT", "PLAY", "GIOCA"},
        {"it", "QUIT GAME", "ESCI DAL GIOCO"}, {"it", "[ press... ]", "[ premi... ]"},
        {"it", "Source: ", "Origine: "},       {"it", "Actions##np_footer", "Azioni##np_footer"},
        {"it", "Edit##cc", "Modifica##cc"},    {"it", "Native", "Nativa"}, // the first of the two rows wins
        {"it", "Browse For", "Sfoglia per"},   {"it", "Browse For ", "Browse For "},
        {"it", "settings", "settings"},        {"IT", "Settings", "Settings"},
        {"en-US", "Settings", "Settings"},     {"", "Settings", "Settings"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(ui_tr_for(c.language, c.text), c.expected) << c.language << " " << c.text;
    EXPECT_STREQ(ui_tr_for("it", nullptr), "");
}

// The figures are right-aligned, so 12.0 and 0.0 end in the same column. An empty or null label
// prints as a question mark.
TEST(LauncherText, BootTimingLinesAlignTheirFigures) {
    char line[256];
    boot_timing_format(line, sizeof line, 1.5, 12.0, "zui:first_swap");
    EXPECT_STREQ(line, "[boot-timing] +    1.5 ms  total    12.0 ms  zui:first_swap\n");
    boot_timing_format(line, sizeof line, 0.0, 0.0, "");
    EXPECT_STREQ(line, "[boot-timing] +    0.0 ms  total     0.0 ms  ?\n");
    boot_timing_format(line, sizeof line, 0.0, 0.0, nullptr);
    EXPECT_EQ(std::string(line).substr(std::string(line).size() - 2), "?\n");
}
