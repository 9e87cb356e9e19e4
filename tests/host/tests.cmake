# The host's tests: unit tests of the start-up options, pacing, dumps, input automation and save files
# linked against host_app, and process tests that run the built program itself.
velkora_test_dir(host unit host_app velkora_game_images velkora_boot_images)
target_compile_definitions(host_tests PRIVATE VELKORA_PROGRAM="$<TARGET_FILE:velkora>")
add_dependencies(host_tests velkora)

# The in-game settings menu: its model, software renderer and the host's callbacks, and the menu in the
# game window under a virtual display.
file(GLOB host_ui_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/host/ui/*.cpp)
add_executable(host_ui_tests ${host_ui_test_srcs} ${CMAKE_CURRENT_SOURCE_DIR}/host/host_test_env.cpp)
target_compile_options(host_ui_tests PRIVATE ${VELKORA_WARNINGS})
target_include_directories(host_ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/host)
target_link_libraries(host_ui_tests PRIVATE host_ui host_app velkora_game_images velkora_boot_images GTest::gtest
                      GTest::gtest_main)
target_compile_definitions(host_ui_tests PRIVATE VELKORA_TESTDATA="${VELKORA_TESTDATA}"
                           VELKORA_BUILD_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(host_ui_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
