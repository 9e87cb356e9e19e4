# The launcher's tests: pure logic against the launcher core, and program runs under a virtual display.
velkora_test_dir(launcher unit launcher_core host_app velkora_game_images velkora_boot_images velkora_boot_builds)
target_compile_definitions(launcher_tests PRIVATE VELKORA_PROGRAM="$<TARGET_FILE:velkora>"
  VELKORA_ASSET_ROOT="${CMAKE_BINARY_DIR}")
add_dependencies(launcher_tests velkora launcher_assets_files)
