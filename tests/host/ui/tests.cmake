# The overlay's tests: its pure helpers and the binding capture in-process, and the drawn overlay inside a
# virtual display (the display cases run when the test program starts itself under xvfb-run).
file(GLOB host_ui_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(host_ui_tests ${host_ui_test_srcs} ${CMAKE_CURRENT_LIST_DIR}/../host_test_env.cpp)
target_compile_options(host_ui_tests PRIVATE ${VELKORA_WARNINGS})
target_include_directories(host_ui_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/.. ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(host_ui_tests PRIVATE host_ui velkora_game_images velkora_boot_images GTest::gtest
  GTest::gtest_main)
target_compile_definitions(host_ui_tests PRIVATE VELKORA_TESTDATA="${VELKORA_TESTDATA}"
  VELKORA_SCREENS_DIR="${CMAKE_BINARY_DIR}/screens")
gtest_discover_tests(host_ui_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
