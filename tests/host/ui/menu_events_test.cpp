// Keys and controller buttons reaching the in-game menu through the event handler: Escape and Guide open
// it, while it is open its inputs drive it and the game sees none of them, and a game key held when it
// opened is let go when released inside it.
#include <gtest/gtest.h>

#include <SDL.h>

#include "bindings.h"
#include "events.h"
#include "gb.h"
#include "input_auto.h"
#include "menu_host.h"
#include "prefs.h"
#include "sdl_events.h"
#include "settings_actions.h"

namespace {

using host_test::button_event;
using host_test::key_event;

class MenuEvents : public ::testing::Test {
  protected:
    runtime_menu_t *m = nullptr;
    void SetUp() override {
        default_bindings();
        overlay_open = false;
        compose_joypad();
        m = menu_host_create(settings_action);
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override {
        menu_host_destroy();
        default_bindings();
        overlay_open = false;
        compose_joypad();
    }
    static void send(const SDL_Event &e) { ASSERT_TRUE(handle_sdl_event(e, nullptr)); }
    static void tap(SDL_Scancode code) {
        send(key_event(SDL_KEYDOWN, code));
        send(key_event(SDL_KEYUP, code));
    }
};

TEST_F(MenuEvents, EscapeOpensGoesBackAndCloses) {
    overlay_open = true;
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(runtime_menu_is_open(m));
    EXPECT_FALSE(overlay_open);
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, 1)); // a repeat does not go back
    send(key_event(SDL_KEYUP, SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(runtime_menu_is_open(m));

    tap(SDL_SCANCODE_DOWN);
    EXPECT_EQ(m->section_index, 1u);
    EXPECT_EQ(keyboard_held[ACTION_DOWN][0], 0); // the game never saw the arrow
    tap(SDL_SCANCODE_RETURN);
    EXPECT_TRUE(m->in_section);
    EXPECT_EQ(gb_joypad_state[1] & 0x08, 0x08); // nor Return as Start
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(m->in_section);
    EXPECT_TRUE(runtime_menu_is_open(m));
    tap(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(runtime_menu_is_open(m));
    EXPECT_FALSE(overlay_open);

    // Closed again: game keys reach the game.
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_Z));
    EXPECT_EQ(keyboard_held[ACTION_A][0], 1);
    send(key_event(SDL_KEYUP, SDL_SCANCODE_Z));
}

TEST_F(MenuEvents, OtherKeysAreSwallowedWhileOpen) {
    runtime_menu_open(m);
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_Z));
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_F1)); // a shortcut key does nothing either
    EXPECT_EQ(keyboard_held[ACTION_A][0], 0);
    EXPECT_EQ(gb_joypad_state[1], 0xFF);
    EXPECT_EQ(shortcut_edge_state[ACTION_TOGGLE_OVERLAY], 0);
}

TEST_F(MenuEvents, KeyHeldWhenTheMenuOpensIsReleasedInside) {
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT));
    EXPECT_EQ(keyboard_held[ACTION_RIGHT][0], 1);
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    send(key_event(SDL_KEYUP, SDL_SCANCODE_RIGHT));
    EXPECT_EQ(keyboard_held[ACTION_RIGHT][0], 0);
    EXPECT_EQ(gb_joypad_state[0] & 0x01, 0x01);
}

TEST_F(MenuEvents, ControllerButtons) {
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_GUIDE));
    EXPECT_TRUE(runtime_menu_is_open(m));
    send(button_event(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_GUIDE));
    EXPECT_TRUE(runtime_menu_is_open(m));
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP));
    EXPECT_EQ(m->section_index, 3u);
    EXPECT_EQ(button_held[ACTION_UP][0], 0);
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A));
    EXPECT_TRUE(m->in_section);
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B));
    EXPECT_FALSE(m->in_section);
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START)); // swallowed
    EXPECT_EQ(gb_joypad_state[1], 0xFF);
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_GUIDE));
    EXPECT_FALSE(runtime_menu_is_open(m));
    EXPECT_FALSE(overlay_open);
}

TEST_F(MenuEvents, WithoutAMenuEscapeTogglesTheOverlay) {
    menu_host_destroy();
    send(key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(overlay_open);
    send(button_event(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_GUIDE));
    EXPECT_FALSE(overlay_open);
}

} // namespace
