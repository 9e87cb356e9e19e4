// A product of the launcher family other than this one, for the tests of the fields, rows and flows
// that only the other consoles use: a nes console whose host offers a renderer list, internal
// resolutions, languages, render threads and the other consoles' display switches. Tests and screens
// start from this record and switch on what they show.
#pragma once

#include <memory>

#include "launcher_bridge.h"
#include "launcher_model.h"

// The record with its host lists filled in; the lists live as long as the program.
ZephraLauncherCGame test_console_record();

// A model set up from the record and the given settings, as the launcher's start sets one up.
std::unique_ptr<LauncherModel> test_console_model(const ZephraLauncherCGame &game,
                                                  const ZephraLauncherCSettings &settings);
