# The launcher's tests, one executable per folder as the launcher's own: the core's logic
# (launcher_core_tests), the app's bootstrap, run, configuration, frame, panels and program runs
# (launcher_app_tests), the binding stores and pages, the controller and setup pages drawn in a real
# window, the mods page and the netplay pages. The launcher's file formats (launcher/formats) are built in
# every configuration and added by the caller.
velkora_test_dir(launcher/core unit launcher_core host_app velkora_game_images velkora_boot_images
  velkora_boot_builds)
velkora_test_dir(launcher/app unit launcher_app host_app velkora_game_images velkora_boot_images
  velkora_boot_builds)
# Both share a private state folder and small file helpers (support/launcher_test_env.h); the app's
# process tests run the built program beside its run-time files.
foreach(program launcher_core_tests launcher_app_tests)
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/launcher_test_env.cpp)
  target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
  target_compile_definitions(${program} PRIVATE VELKORA_PROGRAM="$<TARGET_FILE:velkora>"
    VELKORA_ASSET_ROOT="${CMAKE_BINARY_DIR}")
  add_dependencies(${program} velkora launcher_assets_files)
endforeach()

# The launcher's binding stores and file formats, with the host's reader of the same lines beside them.
velkora_test_dir(launcher/pages unit launcher_app host_input host_files velkora_game_images
  velkora_boot_images)
target_include_directories(launcher_pages_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)

# The controller card and pages, the setup wizard and the disc and pak cards, drawn in a launcher window:
# programs of their own beside the fonts.
velkora_test_dir(launcher/screens unit launcher_app)
velkora_test_dir(launcher/setup_screens unit launcher_app host_app)
foreach(screens launcher_screens_tests launcher_setup_screens_tests)
  set_target_properties(${screens} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(${screens} launcher_assets_files)
endforeach()
velkora_display_runs(launcher_screens_tests "ControllerScreens.*:SettingsScreens.*:GameCardScreens.*")
velkora_display_runs(launcher_setup_screens_tests "SetupScreens.*")

# The mods page's logic over a fake table and over the game's own, and the page in the built program.
velkora_test_dir(launcher/mods unit launcher_mods launcher_core game host_app velkora_game_images
  velkora_boot_images)
target_compile_definitions(launcher_mods_tests PRIVATE VELKORA_PROGRAM="$<TARGET_FILE:velkora>"
  VELKORA_BUILD_ROOT="${CMAKE_BINARY_DIR}")
add_dependencies(launcher_mods_tests velkora launcher_assets_files)
# The back-end loop's staged commit is drawn in a launcher window, beside the fonts.
set_target_properties(launcher_mods_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
velkora_display_runs(launcher_mods_tests "ModCommitScreens.*")

# The launcher's netplay pages against a fake netplay table of the tests' own; the page screenshots
# need a display and the fonts.
velkora_test_dir(launcher/online unit launcher_online launcher_core host_app)
set_target_properties(launcher_online_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(launcher_online_tests launcher_assets_files)
velkora_display_runs(launcher_online_tests "NetplayScreens.*")

# Every launcher test program hands the page library's table to the launcher core at start, as the
# program's run does.
foreach(program launcher_core_tests launcher_app_tests launcher_pages_tests launcher_screens_tests
                launcher_setup_screens_tests launcher_mods_tests launcher_online_tests)
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/page_services_env.cpp)
endforeach()

# The test product record (support/test_console_profile.h): another console of the family with its host
# lists, for the fields, rows and flows only the other consoles use.
foreach(program launcher_core_tests launcher_app_tests launcher_pages_tests launcher_screens_tests
                launcher_setup_screens_tests launcher_mods_tests launcher_online_tests)
  target_sources(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/test_console_profile.cpp)
  target_include_directories(${program} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
endforeach()

# The launcher's layer order (launcher/CMakeLists.txt): the real tree passes, and a small tree in which
# the core includes a header of the app folder (beside a folder outside the order) is refused.
string(REPLACE ";" "," launcher_layers "${VELKORA_LAUNCHER_LAYERS}")
add_test(NAME LauncherLayers.IncludesOnlyDownward
         COMMAND ${CMAKE_COMMAND} -DHOST_DIR=${PROJECT_SOURCE_DIR}/launcher -DNAME=launcher -DLAYERS=${launcher_layers}
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_host_layers.cmake)
add_test(NAME LauncherLayers.UpwardIncludeAndUnknownFolderAreRefused
         COMMAND ${CMAKE_COMMAND} -DHOST_DIR=${CMAKE_CURRENT_LIST_DIR}/layers -DNAME=launcher -DLAYERS=core,app
                 -P ${PROJECT_SOURCE_DIR}/cmake/check_host_layers.cmake)
set_tests_properties(LauncherLayers.IncludesOnlyDownward PROPERTIES LABELS unit)
set_tests_properties(LauncherLayers.UpwardIncludeAndUnknownFolderAreRefused PROPERTIES LABELS unit
  PASS_REGULAR_EXPRESSION "launcher folder extra is not in the layer order.*core/low.cpp includes frame.h from app, a folder above core")
